/*
 * Applies hysteresis to the frame verdicts: the state flips only after an unbroken run of contrary
 * frames.
 */
#include "sim/voicebus/dsp/Silence.h"

#include <algorithm>

#include "sim/voicebus/dsp/ToneTemplate.h"

namespace sim::voicebus::dsp {

SilenceDetector::Change SilenceDetector::feed(double levelDbm0)
{
    const bool frameSilent = silent(levelDbm0);
    if (frameSilent == m_silentNow) {
        m_run = 0;
        return Change::None;
    }
    ++m_run;
    if (frameSilent) {
        // With the default 100 units the 99th silent frame flips the state, since offUnits adds 1;
        // sound needs 11 frames for 10 units.
        if (RunLength::offUnits(m_run) >= std::max(1, m_minSilence)) {
            m_silentNow = true;
            m_run = 0;
            return Change::SilenceOn;
        }
    } else if (RunLength::onUnits(m_run) >= std::max(1, m_minSound)) {
        m_silentNow = false;
        m_run = 0;
        return Change::SilenceOff;
    }
    return Change::None;
}

} // namespace sim::voicebus::dsp
