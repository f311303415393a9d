#pragma once

// The selected call's tone monitoring: which call-progress results and which tones the channel's
// DSP is asked to report (the two masks of TSDI_DSPCpDetectEnable), from the call's state and what
// the applications monitor on it.

#include <cstdint>
#include <utility>

#include "platform/tapi/Types.h"

namespace tsp::provider {

// What the masks depend on, read from the selected call and its line.
struct ToneMonitoringInputs {
    DWORD state = 0;          // LINECALLSTATE_
    DWORD origin = 0;         // LINECALLORIGIN_
    bool monitorDigits = false; // the call has monitor digit modes
    bool gathering = false;   // digit gathering is active
    bool silenceEntry = false; // a monitored tone entry has all three frequencies 0
    DWORD mediaModes = 0;     // the line's media modes plus the call's monitor media modes
    bool faxHeard = false;    // a fax tone was reported while the call was CONNECTED
};

namespace tonemask {
// Call-progress mask bits (TSDI_DSPCpDetectEnable's first mask).
constexpr uint32_t kDialToneStates = 0x66;
constexpr uint32_t kDialingStates = 0x101;
constexpr uint32_t kRingbackTail = 0x200;
constexpr uint32_t kBusyStates = 4;
constexpr uint32_t kConnected = 0x11903;
constexpr uint32_t kConnectedFax = 8;
constexpr uint32_t kProceedingTail = 0x367;
constexpr uint32_t kDataModem = 0x10;
constexpr uint32_t kFax = 0x4000;
// Tone mask bits (the second mask).
constexpr uint32_t kToneDtmf = 1;
constexpr uint32_t kToneSilence = 4;
constexpr uint32_t kToneVoice = 2;
constexpr uint32_t kToneAnsweringMachine = 8;
// Origins on which a CONNECTED call still listens for a fax: internal, external, inbound.
constexpr DWORD kFaxListeningOrigins = 0x86;
} // namespace tonemask

// {call-progress mask, tone mask}, in the order TSDI_DSPCpDetectEnable takes them.
std::pair<uint32_t, uint32_t> ToneMonitoringMasks(const ToneMonitoringInputs& call);

} // namespace tsp::provider
