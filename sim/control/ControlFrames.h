#pragma once

// The simulator-control protocol: one request and one answer per SOCK_SEQPACKET message, each
// an explicit little-endian record.
//
// Request:  u32 magic "QSIM", u16 version, u16 verb, u32 request id, u32 body length, body
// Answer:   u32 magic "QSIM", u16 version, u16 verb, u32 request id, u32 error (a system error
//           number, 0 = done), u32 body length, body
//
// Bodies of the verbs of the machine (verbs from kFirstExtensionVerb on are registered with the
// server by the layers they belong to: the emulated sets and the PBX in PhoneFrames.h):
//   List     request: none          answer: u32 count, count x BoardRecord
//   Add      request: u16 n, n bytes of a board's "key=value ..." text (SimulatorFile.h)
//   Remove   request: u32 slot
//   Post     request: u32 slot, u32 code, u32 data (code 0: the self-test passes)
//   Faults   request: u32 slot, FaultRecord
//   Event    request: u32 slot, u16 port, u16 code, u16 n (at most 100), n data bytes

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/board/BoardConfig.h"
#include "sim/control/Machine.h"

namespace sim::control {

constexpr uint32_t kControlMagic = 0x4D495351; // "QSIM"
constexpr uint16_t kControlVersion = 1;
constexpr size_t kRequestHeaderSize = 16;
constexpr size_t kAnswerHeaderSize = 20;
// The largest message either side sends or takes.
constexpr size_t kMaxControlMessage = 64 * 1024;
constexpr size_t kMaxEventData = 100;
constexpr size_t kMaxSpecText = 1024;

enum class Verb : uint16_t {
    List = 1,
    Add = 2,
    Remove = 3,
    Post = 4,
    Faults = 5,
    Event = 6,
};
constexpr uint16_t kFirstExtensionVerb = 0x100;

// Who may use a verb: the administrators only (a verb that changes the machine: root, the
// service's own user, the admin group), or anyone the socket lets in (inspection).
enum class VerbClass : uint8_t { Administration, Inspection };

struct ControlRequest {
    uint16_t verb = 0;
    uint32_t id = 0;
    std::vector<uint8_t> body;
};

struct ControlAnswer {
    uint16_t verb = 0;
    uint32_t id = 0;
    uint32_t error = 0;
    std::vector<uint8_t> body;
};

std::vector<uint8_t> encodeRequest(const ControlRequest& request);
// Empty for a message that is not a whole request of this version.
std::optional<ControlRequest> decodeRequest(std::span<const uint8_t> message);
std::vector<uint8_t> encodeAnswer(const ControlAnswer& answer);
std::optional<ControlAnswer> decodeAnswer(std::span<const uint8_t> message);

// FaultInjection as carried: u32 post code, u32 post data, u8 no answer, i64 late answer (ns),
// u8 never leaves reset, u8 corrupt pointer table, u8 progress events, u32 failed ports,
// u32 start failure code, u8 flash write fails, u8 VPD flag stuck, u8 slow VPD reads.
constexpr size_t kFaultRecordSize = 31;
void writeFaults(platform::base::ByteWriter& out, const board::FaultInjection& faults);
bool readFaults(platform::base::ByteReader& in, board::FaultInjection& faults);

// A board of the list: u32 slot, u32 serial, u16 kind, u16 channels (0 = all), u8 boot state,
// u8 attach fault, u16 name length, the frame's name, FaultRecord.
void writeBoardRecord(platform::base::ByteWriter& out, const BoardInfo& info);
bool readBoardRecord(platform::base::ByteReader& in, BoardInfo& info);
std::vector<uint8_t> encodeBoardList(const std::vector<BoardInfo>& boards);
std::optional<std::vector<BoardInfo>> decodeBoardList(std::span<const uint8_t> body);

} // namespace sim::control
