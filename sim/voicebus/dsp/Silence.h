#pragma once

// Silence detection: a frame below -42 dBm0 is silent; the line turns silent after the board's
// minimum silence and sounding again after its minimum sound (both in 10 ms units).

#include <cstdint>

namespace sim::voicebus::dsp {

constexpr double kSilenceBelowDbm0 = -42.0;
constexpr int32_t kDefaultMinimumSilence = 100;
constexpr int32_t kDefaultMinimumSound = 10;

class SilenceDetector {
public:
    enum class Change { None, SilenceOn, SilenceOff };

    static bool silent(double levelDbm0) { return levelDbm0 < kSilenceBelowDbm0; }

    void setMinimums(int32_t silenceUnits, int32_t soundUnits)
    {
        m_minSilence = silenceUnits;
        m_minSound = soundUnits;
    }
    // The line starts silent: nothing has been heard yet.
    void reset()
    {
        m_silentNow = true;
        m_run = 0;
    }
    bool silentNow() const { return m_silentNow; }

    Change feed(double levelDbm0);

private:
    int32_t m_minSilence = kDefaultMinimumSilence;
    int32_t m_minSound = kDefaultMinimumSound;
    bool m_silentNow = true;
    int32_t m_run = 0; // frames against the present state
};

} // namespace sim::voicebus::dsp
