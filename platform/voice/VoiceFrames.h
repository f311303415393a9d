#pragma once

// The frames between a process's voice libraries and the voice host in qlpc (one SOCK_SEQPACKET
// message each, little-endian). Every frame starts {u16 kind}:
//   request  {u16 1, u32 id (> 0), u16 op, i32 handle, i32 a, i32 b, u16 n, text[n] (<= 256),
//             u16 m, i32 values[m] (<= 64), u16 k, block[k] (0 or 128)}
//   answer   {u16 2, u32 id, i32 value, u32 error, u16 m, i32 values[m] (<= 64)}
//   event    {u16 3, i32 handle, i32 type, u16 n, data[n] (<= 64), u16 m, i32 attributes[m] (<= 16)}
//   wave     {u16 4, u32 id, i32 handle, u16 n, samples[n] (<= 1024 mu-law)}
// Answers come in any order; events are pushed as they happen. A wave frame from a process
// (id > 0) plays its samples on the handle's channel, and the host answers it by its id once the
// channel's play audio of that handle is down to one tick; from the host (id 0) it carries what
// a channel heard, to a handle that records.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace platform::voice {

enum class FrameKind : uint16_t { Request = 1, Answer = 2, Event = 3, Wave = 4 };

enum class Op : uint16_t {
    Open = 1,         // text: the device name -> value: handle; values: {kind, board, channel}
    Close,
    SetParm,          // a parameter, b value
    SetEventMask,     // a mask
    ClearDigits,
    DeleteTones,
    AddTone,          // values: the template (10)
    EnableTone,       // a id, b events
    DisableTone,
    InitCallProgress, // values: the call-progress tones (5 x 10)
    Dial,             // text digits, a mode, block: the call-progress block when analysing
    Stop,
    PlayTone,         // values: {f1, f2, a1, a2, dur}, a mode
    GetSlot,          // a: 1 the analog interface -> values {slot}
    Listen,           // a: analog, b: slot; values {count}
    Unlisten,         // a: analog
    LineState,        // -> value
    Lease,            // a: 1 take, 0 give back the boards' lease
    WaveRecord,       // a: 1 the channel's heard audio to this handle in wave frames, 0 no more
    WaveReset,        // the handle's queued play audio is dropped (its play is answered)
    Channels,         // no handle -> value: the number of voice channels
    Last = Channels,
};

constexpr size_t kMaxText = 256;
constexpr size_t kMaxValues = 64;
constexpr size_t kBlockSize = 128;
constexpr size_t kMaxEventData = 64;
constexpr size_t kMaxAttributes = 16;
constexpr size_t kMaxWaveSamples = 1024;

// What an event carries for the attribute readers of the handle that takes it.
enum Attribute : size_t {
    kAttrCpTerm,
    kAttrConnType,
    kAttrToneId,
    kAttrCpError,
    kAttrFreq1,
    kAttrFreq2,
    kAttrFreq3,
    kAttrDur1,
    kAttrDur2,
    kAttrDur3,
    kAttrTermMask,
    kAttributeCount,
};

struct Request {
    uint32_t id = 0;
    Op op = Op::Open;
    int32_t handle = -1;
    int32_t a = 0, b = 0;
    std::string text;
    std::vector<int32_t> values;
    std::vector<uint8_t> block;
};

struct Answer {
    uint32_t id = 0;
    int32_t value = 0;
    uint32_t error = 0;
    std::vector<int32_t> values;
};

struct Event {
    int32_t handle = -1;
    int32_t type = 0;
    std::vector<uint8_t> data;
    std::vector<int32_t> attributes;
};

struct WaveFrame {
    uint32_t id = 0;
    int32_t handle = -1;
    std::vector<uint8_t> samples;
};

QLPC_EXPORT std::vector<uint8_t> encode(const Request& request);
QLPC_EXPORT std::vector<uint8_t> encode(const WaveFrame& wave);
QLPC_EXPORT std::vector<uint8_t> encode(const Answer& answer);
QLPC_EXPORT std::vector<uint8_t> encode(const Event& event);

QLPC_EXPORT std::optional<FrameKind> kindOf(std::span<const uint8_t> frame);
// nullopt for a frame that is not exactly one well-formed frame of the kind.
QLPC_EXPORT std::optional<Request> decodeRequest(std::span<const uint8_t> frame);
QLPC_EXPORT std::optional<Answer> decodeAnswer(std::span<const uint8_t> frame);
QLPC_EXPORT std::optional<Event> decodeEvent(std::span<const uint8_t> frame);
QLPC_EXPORT std::optional<WaveFrame> decodeWave(std::span<const uint8_t> frame);

} // namespace platform::voice
