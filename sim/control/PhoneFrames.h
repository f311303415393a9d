#pragma once

// The simulator-control verbs of the emulated sets and the PBX behind them (verbs from
// kFirstExtensionVerb on), and their bodies. All little-endian; a text is u8 length + bytes.
//
//   SetState       request: SetAddress                     answer: SetRecord
//   PhoneSide      request: SetAddress, u8 action, u16 button (press and release; else 0)
//   CommandFault   request: u32 slot, FaultRule
//   Ring           request: RingRequest                    answer: u64 call id
//   FarParty       request: StationAddress, u8 action, then for a hang-up optionally text party
//                  (not empty: the station's leg whose far party that number is)
//   Carrier        request: u32 slot, u8 whole board, u16 port (0 for the whole board), u8 present
//   MessageWaiting request: StationAddress, u8 on
//   Program        request: SetAddress, text extension, text name
//   VoiceBus       request: SetAddress                     answer: BusRecord
//   Display        request: SetAddress, u8 row, text       forces a row of the set's display
//   Lamp           request: SetAddress, u16 id, u8 mode    forces a lamp (mode 1-7)
//   Calls          request: u8 one station, StationAddress (zeros and an empty text for every
//                  station)                                answer: CallList
//   LoadProgramming request: u32 length, the text of a [pbx] section (at most kMaxProgrammingText)
//   Directory      request: u8 action (1 set, 2 remove), text number, text name, u8 trunk,
//                  u8 behaviour (FarBehaviour: 0 answer, 1 busy, 2 no answer)
//   Timing         request: u32 reaction, u32 digit, u32 answer, u32 interdigit (milliseconds)
//
// RingRequest:    StationAddress, text calling, text name, u8 withheld, then optionally (a
//                 request that ends here is a trunk call with nothing more) text called, text
//                 redirect, u8 reason (0 none, 1 busy, 2 no answer, 3 unconditional; 0 without a
//                 redirect), u8 trunk, text trunk group, text trunk member, and optionally text
//                 hunt group (not empty when it ends the request), then optionally u8 flags (bit 0:
//                 the caller's screen comes before the ringing lamp)
// CallList:       u16 legs, legs x CallRecord
// CallRecord:     u32 slot, u16 port, text extension, u64 leg id, u16 appearance (0xFFFF none),
//                 u8 state (pbx::LegState), u8 flags (callFlag), u32 peer slot, u16 peer port
//                 (zeros without a peer), text far number, text far name, then for a far join
//                 (flag kFarJoin: no station, slot, port and extension empty) text number and text
//                 name of the far party it is joined to
//
// SetAddress:     u32 slot, u16 port (kWireBoardChannel: the board channel, where one fits)
// StationAddress: u8 form (0 slot and port, 1 extension), u32 slot, u16 port, text extension
//                 (empty for form 0; slot and port 0 for form 1)
// FaultRule:      u8 kind, u8 which (bit 0: the port is given, bit 1: the code is given), u16 port,
//                 u16 code, i64 late (ns), u16 result, u32 times (0: until cleared)   20 bytes
// SetRecord:      u8 flags (SetFlag), u16 ringer mode, u16 ringer volume, u16 voice devices,
//                 u16 voice volume, u8 cursor row, u8 cursor column, u8 rows, rows x text,
//                 text calling, text called (both empty without caller id),
//                 u16 lamps, lamps x {u16 id, u8 mode (1-7)}
// BusRecord:      u16 bus type, u16 clock speed, u16 translation, u8 bearers, bearers x
//                 {u16 bearer, u8 transmits, u32 slot, u8 listens, u32 slot listened to,
//                  u16 listeners of its slot, listeners x {u32 device, u16 port, u16 bearer}}

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/control/ControlFrames.h"

namespace sim::control {

enum class PhoneVerb : uint16_t {
    SetState = kFirstExtensionVerb,
    PhoneSide = kFirstExtensionVerb + 1,
    CommandFault = kFirstExtensionVerb + 2,
    Ring = kFirstExtensionVerb + 0x10,
    FarParty = kFirstExtensionVerb + 0x11,
    Carrier = kFirstExtensionVerb + 0x12,
    MessageWaiting = kFirstExtensionVerb + 0x13,
    Program = kFirstExtensionVerb + 0x14,
    // request: StationAddress; answer: text, the keys the PBX heard from the station (Heard is
    // inspection; ClearHeard, which then forgets them, is administration)
    Heard = kFirstExtensionVerb + 0x15,
    ClearHeard = kFirstExtensionVerb + 0x16,
    VoiceBus = kFirstExtensionVerb + 0x20,
    Display = kFirstExtensionVerb + 0x30,
    Lamp = kFirstExtensionVerb + 0x31,
    Calls = kFirstExtensionVerb + 0x32,
    LoadProgramming = kFirstExtensionVerb + 0x33,
    Directory = kFirstExtensionVerb + 0x34,
    Timing = kFirstExtensionVerb + 0x35,
};

// The class of each phone and PBX verb (see VerbClass in ControlFrames.h): the one table the
// control server registers them with.
VerbClass phoneVerbClass(PhoneVerb verb);

constexpr uint16_t kWireBoardChannel = 0xFFFF;
constexpr size_t kMaxWireText = 255;
constexpr size_t kMaxWireRows = 8;
constexpr size_t kMaxWireLamps = 512;
constexpr size_t kMaxWireBearers = 4;
constexpr size_t kMaxWireListeners = 64;
constexpr size_t kFaultRuleSize = 20;
constexpr size_t kSetAddressSize = 6;
constexpr size_t kMaxProgrammingText = 64 * 1024;
constexpr size_t kMaxWireCalls = 1024;

// The KWMR phone set's side: what its user does.
enum class PhoneAction : uint8_t {
    HandsetOff = 1,
    HandsetOn = 2,
    VoiceActive = 3,
    VoiceInactive = 4,
    ButtonPress = 5,
    ButtonRelease = 6,
};

// Digits: text keys ('0'-'9', '*', '#', 'A'-'D', up to 32) at 100 ms on, 100 ms off; Tone:
// u32 f1, u32 f2 (0: none), u32 on ms, u32 off ms (0: steady).
enum class FarAction : uint8_t { Answer = 1, Busy = 2, HangUp = 3, Digits = 4, Tone = 5 };
enum class DirectoryAction : uint8_t { Set = 1, Remove = 2 };

struct SetAddress {
    uint32_t slot = 0;
    uint16_t port = 0;
    bool operator==(const SetAddress&) const = default;
};

// A station by its board and port, or by its extension.
struct StationAddress {
    bool byExtension = false;
    uint32_t slot = 0;
    uint16_t port = 0;
    std::string extension;
    bool operator==(const StationAddress&) const = default;
};

enum class FaultKind : uint8_t { NoAnswer = 0, Late = 1, Result = 2, Clear = 3 };

struct FaultRule {
    FaultKind kind = FaultKind::NoAnswer;
    std::optional<uint16_t> port; // kWireBoardChannel: the board channel
    std::optional<uint16_t> code;
    int64_t lateNs = 0;
    uint16_t result = 0;
    uint32_t times = 1;
    bool operator==(const FaultRule&) const = default;
};

namespace setFlag {
constexpr uint8_t kOffHook = 0x01;
constexpr uint8_t kCarrier = 0x02;
constexpr uint8_t kRinging = 0x04;
constexpr uint8_t kHandsetOff = 0x08;   // KWMR phone set
constexpr uint8_t kPhoneVoice = 0x10;   // KWMR phone set
constexpr uint8_t kRunning = 0x20;      // the board's application runs
constexpr uint8_t kMessageWaiting = 0x40; // the PBX holds a message for the set's station
} // namespace setFlag

struct LampState {
    uint16_t id = 0;
    uint8_t mode = 0;
    bool operator==(const LampState&) const = default;
};

// A call from outside (or a far extension) to a station, with all it may carry.
struct RingRequest {
    StationAddress station;
    std::string calling;
    std::string name;
    bool withheld = false;
    std::string called;   // the dialled number; empty: none
    std::string redirect; // the number the call was first for
    uint8_t reason = 0;   // pbx::Redirect
    bool trunk = true;
    std::string trunkGroup;
    std::string trunkMember;
    std::string huntGroup;
    bool displayFirst = false; // the caller's screen before the ringing lamp
    bool operator==(const RingRequest&) const = default;
};

namespace callFlag {
constexpr uint8_t kOutgoing = 0x01;
constexpr uint8_t kCurrent = 0x02; // the call the set talks on
constexpr uint8_t kPeer = 0x04;    // the far end is another station
constexpr uint8_t kFarJoin = 0x08; // two far parties the PBX joined (a transfer between them)
} // namespace callFlag

// One leg of a call as the PBX sees it.
struct CallRecord {
    uint32_t slot = 0;
    uint16_t port = 0;
    std::string extension;
    uint64_t id = 0;
    uint16_t appearance = 0xFFFF;
    uint8_t state = 0;
    uint8_t flags = 0;
    uint32_t peerSlot = 0;
    uint16_t peerPort = 0;
    std::string farNumber;
    std::string farName;
    std::string joinedNumber; // a far join's other party
    std::string joinedName;
    bool operator==(const CallRecord&) const = default;
};

struct SetState {
    uint8_t flags = 0;
    uint16_t ringerMode = 0;
    uint16_t ringerVolume = 0;
    uint16_t voiceDevices = 0;
    uint16_t voiceVolume = 0;
    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    std::vector<std::string> rows;
    std::string calling;
    std::string called;
    std::vector<LampState> lamps;
    bool operator==(const SetState&) const = default;
};

struct BusEndpoint {
    uint32_t device = 0;
    uint16_t port = 0;
    uint16_t bearer = 0;
    bool operator==(const BusEndpoint&) const = default;
};

struct BearerState {
    uint16_t bearer = 0;
    std::optional<uint32_t> transmitSlot;
    std::optional<uint32_t> listensTo;
    std::vector<BusEndpoint> listeners; // of its transmit slot
    bool operator==(const BearerState&) const = default;
};

struct BusState {
    uint16_t busType = 0;
    uint16_t clockSpeed = 0;
    uint16_t translation = 0;
    std::vector<BearerState> bearers;
    bool operator==(const BusState&) const = default;
};

// Texts longer than kMaxWireText are cut by the writers; the readers fail on a short body.
void writeText(platform::base::ByteWriter& out, std::string_view text);
bool readText(platform::base::ByteReader& in, std::string& text, size_t limit = kMaxWireText);

void writeSetAddress(platform::base::ByteWriter& out, const SetAddress& address);
bool readSetAddress(platform::base::ByteReader& in, SetAddress& address);
void writeStationAddress(platform::base::ByteWriter& out, const StationAddress& address);
bool readStationAddress(platform::base::ByteReader& in, StationAddress& address);
void writeFaultRule(platform::base::ByteWriter& out, const FaultRule& rule);
bool readFaultRule(platform::base::ByteReader& in, FaultRule& rule);

std::vector<uint8_t> encodeSetState(const SetState& state);
std::optional<SetState> decodeSetState(std::span<const uint8_t> body);
std::vector<uint8_t> encodeBusState(const BusState& state);
std::optional<BusState> decodeBusState(std::span<const uint8_t> body);
std::vector<uint8_t> encodeRingRequest(const RingRequest& request);
std::optional<RingRequest> decodeRingRequest(std::span<const uint8_t> body);
std::vector<uint8_t> encodeCallList(const std::vector<CallRecord>& calls);
std::optional<std::vector<CallRecord>> decodeCallList(std::span<const uint8_t> body);

} // namespace sim::control
