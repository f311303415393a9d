#pragma once

// One voice channel's signal processing: what it hears goes through DTMF detection, the tone
// templates, silence detection and (while one runs) call-progress analysis, one bus tick (10 ms,
// 80 samples) at a time. The generator is the channel's transmit side.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/voicebus/dsp/CallProgress.h"
#include "sim/voicebus/dsp/DtmfDetector.h"
#include "sim/voicebus/dsp/Generator.h"
#include "sim/voicebus/dsp/Silence.h"
#include "sim/voicebus/dsp/Spectrum.h"
#include "sim/voicebus/dsp/ToneTemplate.h"

namespace sim::voicebus::dsp {

// The events a template can give.
constexpr uint32_t kToneOnEvent = 1;
constexpr uint32_t kToneOffEvent = 2;

struct DspEvent {
    enum class Kind { Digit, ToneOn, ToneOff, SilenceOn, SilenceOff, Analysis };
    Kind kind = Kind::Digit;
    int32_t value = 0; // the key, or the template id
    CallProgressResult analysis;
};

class ChannelDsp {
public:
    void setDigitMinimums(unsigned digitUnits, unsigned gapUnits) { m_dtmf.setMinimums(digitUnits, gapUnits); }
    void setSilenceMinimums(int32_t silenceUnits, int32_t soundUnits) { m_silence.setMinimums(silenceUnits, soundUnits); }

    // Adds a template; one with the id of an existing one replaces it and keeps its events.
    void addTone(const ToneTemplate& tone);
    // False for an unknown id. A template that had no event enabled starts matching afresh.
    bool enableTone(int32_t id, uint32_t events);
    bool disableTone(int32_t id, uint32_t events);
    void deleteTones() { m_tones.clear(); }
    size_t toneCount() const { return m_tones.size(); }

    // Starts an analysis; its result at once when the parameters cannot start one.
    std::optional<CallProgressResult> startAnalysis(const CallProgressParameters& parameters,
                                                    const CallProgressTones& tones);
    bool analysing() const { return m_analysis != nullptr; }
    void stopAnalysis() { m_analysis.reset(); }

    Generator& generator() { return m_generator; }
    bool lineSilent() const { return m_silence.silentNow(); }

    // Everything heard and counted is forgotten (the channel's last handle closed).
    void reset();

    // Takes one tick of heard samples (mu-law) and appends what it detected to `events`.
    void hear(std::span<const uint8_t> samples, std::vector<DspEvent>& events);

private:
    struct Tone {
        ToneMatcher matcher;
        uint32_t events = kToneOnEvent;
    };

    DtmfDetector m_dtmf;
    Spectrum m_spectrum;
    SilenceDetector m_silence;
    std::map<int32_t, Tone> m_tones;
    std::unique_ptr<CallProgress> m_analysis;
    Generator m_generator;
    std::vector<int16_t> m_linear;
};

} // namespace sim::voicebus::dsp
