#pragma once

// Call-progress analysis on a voice channel's received frames: busy, no answer, no ringback,
// connect (by cadence break, voice or answering machine), special information tones and fax,
// as the analysis mode of the call-progress block asks.

#include <array>
#include <cstdint>
#include <optional>

#include "sim/voicebus/dsp/Spectrum.h"
#include "sim/voicebus/dsp/ToneTemplate.h"

namespace sim::voicebus::dsp {

// Termination codes of an analysis.
namespace cpterm {
constexpr int32_t kBusy = 7;
constexpr int32_t kNoAnswer = 8;
constexpr int32_t kNoRingback = 9;
constexpr int32_t kConnect = 10;
constexpr int32_t kSit = 11;
constexpr int32_t kStopped = 12;
constexpr int32_t kFax = 18;
constexpr int32_t kError = 256;
} // namespace cpterm

namespace conntype {
constexpr int32_t kCadenceBreak = 1;
constexpr int32_t kVoice = 3;
constexpr int32_t kMachine = 4;
} // namespace conntype

// The library's call-progress tones.
namespace cptone {
constexpr int32_t kRingback = 251;
constexpr int32_t kBusy = 252;
constexpr int32_t kBusyFast = 253;
constexpr int32_t kFax1 = 258;
constexpr int32_t kFax2 = 259;
} // namespace cptone

constexpr int32_t kCpErrorMode = 1;

struct CallProgressTones {
    ToneTemplate ringback{cptone::kRingback, 440, 40, 480, 40, 200, 100, 400, 200, 0};
    ToneTemplate busy{cptone::kBusy, 480, 40, 620, 40, 50, 15, 50, 15, 2};
    ToneTemplate busyFast{cptone::kBusyFast, 480, 40, 620, 40, 25, 10, 25, 10, 2};
    ToneTemplate fax1{cptone::kFax1, 1100, 50, 0, 0, 50, 10, 300, 50, 0};
    ToneTemplate fax2{cptone::kFax2, 2100, 50, 0, 0, 260, 60, 0, 0, 0};
};

struct FaxWindow {
    int32_t lowHz = 0, highHz = 0;
    int32_t minUnits = 0, maxUnits = 0;
};

enum class AnalysisMode : int32_t {
    BasicFax = 1,
    Basic = 2,
    Voice = 4,
    VoiceFax = 5,
    Machine = 7,
    MachineFax = 8,
};

struct CallProgressParameters {
    int32_t rings = 0;           // ringback cycles before no answer (0: never)
    int32_t noRingbackUnits = 0; // 0: 4000
    int32_t mode = 0;
    std::array<FaxWindow, 3> faxWindows{};
    int32_t machineMs = 0;       // 0: 1800
    int32_t noAnswerUnits = 0;   // since the first ringback, enhanced analysis only (0: none)
    bool enhanced = false;       // the tone table was copied to the channel (busy 253 too)
};

struct CallProgressResult {
    int32_t term = 0;
    int32_t connType = 0;
    int32_t toneId = 0;
    int32_t error = 0;
    std::array<int32_t, 3> frequency{}; // Hz, of a special information tone's three tones
    std::array<int32_t, 3> duration{};  // 10 ms units
};

constexpr int32_t kDefaultNoRingbackUnits = 4000;
constexpr int32_t kDefaultMachineMs = 1800;
constexpr int32_t kSpeechUnits = 10;      // 100 ms of speech is a voice
constexpr int32_t kMachinePauseUnits = 50; // a 500 ms pause ends a live greeting
constexpr int32_t kCadenceBreakFrames = 3;
constexpr double kDominantShare = 0.75;
constexpr double kSitLowHz = 900, kSitHighHz = 2000;
constexpr int32_t kSitMinUnits = 20, kSitMaxUnits = 45;
constexpr int32_t kSitGapFrames = 5;

class CallProgress {
public:
    CallProgress(const CallProgressParameters& parameters, const CallProgressTones& tones);

    // An immediate result, for a mode outside the table.
    std::optional<CallProgressResult> started() const;
    // Takes one frame (10 ms); the result when the analysis came to an end.
    std::optional<CallProgressResult> feed(const Spectrum& frame);

private:
    struct Segment {
        unsigned bin = 0;
        int32_t frames = 0;
        double frequencySum = 0;
        int32_t frequencyCount = 0;
    };

    bool modeHasFax() const;
    bool modeIsBasic() const;
    bool modeIsVoice() const;
    bool modeIsMachine() const;
    std::optional<CallProgressResult> sitFrame(const Spectrum& frame, bool dominant, double peakHz);
    std::optional<CallProgressResult> faxFrame(bool dominant, double peakHz);
    std::optional<CallProgressResult> connectFrame(bool speech, bool otherSound, bool silent);

    CallProgressParameters m_p;
    ToneMatcher m_ringback, m_busy, m_busyFast;
    int32_t m_time = 0;              // frames since the start
    bool m_ringbackHeld = false;
    int32_t m_ringbackRunStart = -1;
    int32_t m_firstRingback = -1;
    // SIT: the present single tone and the finished ones in turn.
    std::optional<Segment> m_segment;
    std::array<Segment, 3> m_sit{};
    int32_t m_sitCount = 0;
    int32_t m_sinceSegment = 0;
    // Fax: the present tone in a window.
    int32_t m_faxWindow = -1;
    int32_t m_faxFrames = 0;
    // Connect.
    int32_t m_soundFrames = 0;
    int32_t m_speechFrames = 0;
    int32_t m_speechStart = -1; // the voice began (machine modes)
    int32_t m_pauseFrames = 0;
};

} // namespace sim::voicebus::dsp
