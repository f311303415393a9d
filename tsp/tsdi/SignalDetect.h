#pragma once

// The messages between a channel of DSP kind 2 and the outside signal-detection process: the
// 6-byte detection request hsk writes and the 4-byte signal event it reads, and what each event
// gives as a class-2 packet.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tsp::tsdi {

// Why a time-out event from the process is a result.
enum class PendingTimeout : uint8_t {
    None = 0,
    Connect = 1,  // connect after ringback: the call-progress time ran out
    NoAnswer = 2, // connect with no ringback asked: the rings ran out
};

// Detector-mask bits of a request.
namespace detector {
constexpr uint16_t Connect = 0x02;
constexpr uint16_t DialTone = 0x04;
constexpr uint16_t Busy = 0x08;
constexpr uint16_t Ringback = 0x10;
constexpr uint16_t ErrorTone = 0x20;
constexpr uint16_t Sit = 0x40;
constexpr uint16_t Bit15 = 0x80;
// Dial tone and busy together are sent as this.
constexpr uint16_t DialToneAndBusy = 0x8000;
} // namespace detector

constexpr uint8_t kRequestMessage = 1;
constexpr uint8_t kRequestLength = 6;
constexpr uint8_t kStopMessage = 2;
constexpr uint8_t kEventMessage = 2;
constexpr uint8_t kEventLength = 4;

// The longest time-out a request carries, in ms.
constexpr uint32_t kMaxRequestTimeout = 0xFFFF;

struct DetectRequest {
    std::array<uint8_t, kRequestLength> bytes{};
    PendingTimeout reason = PendingTimeout::None;

    uint16_t mask() const { return static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)); }
    uint16_t timeout() const { return static_cast<uint16_t>(bytes[4] | (bytes[5] << 8)); }
};

// The detector mask of the words (only their low 16 bits travel).
uint16_t detectorMask(uint16_t freqEnable, uint16_t toneEnable);

// The request for the words, the ring count and the call-progress time value (ms / 10). Time-outs
// are clamped to 65,535 ms; a ring count of 0 or 1 gives no no-answer time-out.
DetectRequest buildDetectRequest(uint16_t freqEnable, uint16_t toneEnable, uint16_t ringCount, uint32_t cpTime);

// What one event message from the process gives.
struct SignalOutcome {
    std::optional<std::array<uint8_t, 2>> packet; // code, data of the class-2 packet
    std::string trace;                            // a general trace line of the channel, or empty
};

// Processes one message from the process. `reason` is the pending time-out reason; a time-out event
// that reports it resets it.
SignalOutcome processSDEvent(int channel, std::span<const uint8_t> message, PendingTimeout& reason);

} // namespace tsp::tsdi
