#pragma once

// How the voice library's events on a channel's voice device become class-2 packets (DSP kind 1).
// The DSP thread reads the event and the device's attributes and asks these rules what to send.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tsp::tsdi {

// Events of the voice library on a voice device.
namespace voiceevent {
constexpr long DigitsPlayed = 132;
constexpr long CallProgress = 133;
constexpr long CallStatus = 134;
constexpr long Error = 137;
constexpr long TonePlayed = 138;
} // namespace voiceevent

// Kinds of a call-status event (its first 16-bit word).
namespace callstatus {
constexpr uint16_t SilenceOn = 2;
constexpr uint16_t SilenceOff = 3;
constexpr uint16_t Digit = 8;
constexpr uint16_t ToneOn = 17;
// The value of the user event that ends the DSP thread.
constexpr uint16_t StopThread = 100;
} // namespace callstatus

// Termination codes of a call-progress analysis.
namespace cpterm {
constexpr long Busy = 7;
constexpr long NoAnswer = 8;
constexpr long NoRingback = 9;
constexpr long Connect = 10;
constexpr long Sit = 11;
constexpr long Stopped = 12;
constexpr long NoDialTone = 17;
constexpr long Fax = 18;
constexpr long Error = 256;
constexpr long Failure = -1;
} // namespace cpterm

// Tone ids the DSP builds and the library's own call-progress tones it may change.
namespace toneid {
constexpr int DialTone = 101;
constexpr int DialTone2 = 102;
constexpr int DialTone3 = 103;
constexpr int Ringback = 104;
constexpr int ErrorTone = 105;
constexpr int Configurable1 = 106;
constexpr int Configurable2 = 107;
constexpr int Configurable3 = 108;
constexpr int Configurable4 = 109;
constexpr int ErrorTone2 = 110;
constexpr int Confirmation = 111;
constexpr int Busy = 112;
constexpr int LibraryBusy = 253;
constexpr int LibraryFax = 258;
constexpr int LibraryAnswerTone = 259;
} // namespace toneid

// TSDI_TONE_COMPLETE and TSDI_DTMF_DIAL_COMPLETE data.
constexpr uint8_t kPlayedWhole = 24;
constexpr uint8_t kPlayedStopped = 23;
// TSDI_SILENCE data.
constexpr uint8_t kSilenceOnData = 32;
constexpr uint8_t kSilenceOffData = 33;

using DspPacket = std::array<uint8_t, 2>; // code, data

// 132: a single DTMF digit (GenerateTone) completes as a tone, a dial string as a dial.
DspPacket digitsPlayedPacket(bool dtmfDigitPlaying, bool generationCancelled);

// 138: the library's termination mask is nonzero when the tone was stopped.
DspPacket tonePlayedPacket(long terminationMask);

struct ToneOnOutcome {
    std::optional<DspPacket> packet;
    bool stopsAnalysis = false; // a running analysis is stopped first and its stop result suppressed once
};
ToneOnOutcome toneOnPacket(int toneId, uint16_t integration);

// What a call-progress analysis reported (the device's attributes after 133).
struct CpResult {
    long termination = 0;
    long connectType = 0;
    long toneId = 0;
    long error = 0;
    long frequency1 = 0;
    long frequency2 = 0;
};
struct CpOutcome {
    std::optional<DspPacket> packet;
    std::string trace; // a line for a result that sends nothing, or empty
};
CpOutcome callProgressPacket(const CpResult& result, bool sorvexDetection, bool noAnswerSuppressed,
                             bool stopSuppressed);

// The special-information-tone data for the measured first and second frequencies.
uint8_t sitData(long frequency1, long frequency2);

} // namespace tsp::tsdi
