/*
 * Judges frames against a template's bands and tracks the cadence of those verdicts. The
 * constructor turns the frequencies into bin ranges once; holds tests one frame against them and
 * changes no state, while feed takes the verdicts in time order and counts the present on or off
 * run. With a cadence, a run is judged when the next one begins, so a match comes at an edge and
 * not in the middle of a period. An overlong absence ends the episode and clears the state for the
 * next match.
 */
#include "sim/voicebus/dsp/ToneTemplate.h"

#include <algorithm>
#include <cstdlib>

namespace sim::voicebus::dsp {

namespace {

constexpr int32_t kWiden = 1;

BinRange bandOf(int32_t f, int32_t d)
{
    return binsOf(double(f) - d, double(f) + d);
}

bool overlap(BinRange a, BinRange b)
{
    return a.first <= b.last && b.first <= a.last;
}

} // namespace

ToneMatcher::ToneMatcher(const ToneTemplate& tone) : m_tone(tone)
{
    m_never = tone.f1 <= 0 || tone.f1d < 0 || tone.f2 < 0 || (tone.f2 > 0 && tone.f2d < 0);
    m_dual = tone.f2 > 0;
    // Negative deviations are taken as 0 so that the ranges stay well formed; m_never already
    // rules such a template out.
    m_band1 = bandOf(tone.f1, std::max(tone.f1d, 0));
    m_band2 = m_dual ? bandOf(tone.f2, std::max(tone.f2d, 0)) : BinRange{1, 0};
    // The bands' union, as at most two ranges.
    m_union1 = m_band1;
    m_union2 = {1, 0};
    // Bands whose frequency ranges overlap share their peak; widened ranges that only touch do not.
    m_shared = m_dual && std::abs(tone.f1 - tone.f2) <= std::max(tone.f1d, 0) + std::max(tone.f2d, 0);
    if (m_dual) {
        // Merging keeps a bin that lies in both bands from being counted twice in holds.
        if (m_shared || overlap(m_band1, m_band2))
            m_union1 = {std::min(m_band1.first, m_band2.first), std::max(m_band1.last, m_band2.last)};
        else
            m_union2 = m_band2;
    }
}

bool ToneMatcher::holds(const Spectrum& frame) const
{
    if (m_never || frame.levelDbm0() < kTemplateMinimumDbm0)
        return false;
    const double inside = frame.share(m_union1) + frame.share(m_union2);
    if (inside < kTemplateShare)
        return false;
    if (m_dual && !m_shared)
        return frame.share(m_band1) >= kTemplateBandShare && frame.share(m_band2) >= kTemplateBandShare;
    return true;
}

bool ToneMatcher::onInBounds(int32_t units) const
{
    // With on 50 and ond 5 the accepted range is 44 to 56 units.
    return units >= m_tone.on - m_tone.ond - kWiden && units <= m_tone.on + m_tone.ond + kWiden;
}

bool ToneMatcher::offInBounds(int32_t units) const
{
    return units >= m_tone.off - m_tone.offd - kWiden && units <= m_tone.off + m_tone.offd + kWiden;
}

void ToneMatcher::reset()
{
    m_holding = false;
    m_run = 0;
    m_lastOnOk = false;
    m_pairs = 0;
    m_onPeriods = 0;
    m_matched = false;
    m_seenOn = false;
}

ToneMatcher::Change ToneMatcher::feed(bool held)
{
    const bool cadenced = m_tone.off > 0;
    Change change = Change::None;
    if (held) {
        if (!m_holding) {
            // An off run ends.
            if (cadenced && m_seenOn) {
                if (m_lastOnOk && offInBounds(RunLength::offUnits(m_run)))
                    ++m_pairs;
                else
                    m_pairs = 0;
                // A pair is complete only when the tone returns, so with rep 2 the match falls at
                // the start of the third on period.
                if (!m_matched && m_tone.rep > 0 && m_pairs >= m_tone.rep) {
                    m_matched = true;
                    change = Change::On;
                }
            }
            m_holding = true;
            m_run = 0;
            m_seenOn = true;
        }
        ++m_run;
        if (!cadenced && !m_matched && RunLength::onUnits(m_run) >= std::max(1, m_tone.on - m_tone.ond)) {
            m_matched = true;
            change = Change::On;
        }
        return change;
    }

    if (m_holding) {
        // An on run ends.
        m_lastOnOk = onInBounds(RunLength::onUnits(m_run));
        if (m_lastOnOk)
            ++m_onPeriods;
        else
            m_pairs = 0;
        if (cadenced && !m_matched && m_tone.rep == 0 && m_lastOnOk) {
            m_matched = true;
            change = Change::On;
        }
        m_holding = false;
        m_run = 0;
    }
    // Silence before the first tone is not counted as an off run.
    if (!m_seenOn)
        return change;
    ++m_run;
    const int32_t limit = cadenced ? m_tone.off + m_tone.offd + kWiden : kSteadyEpisodeGap;
    // With off 50 and offd 5 the limit is 56, so the 56th absent frame, covering 57 units, ends
    // the episode.
    if (RunLength::offUnits(m_run) > limit) {
        const bool ended = m_matched;
        const int32_t periods = m_onPeriods;
        reset();
        // The count of on periods outlives the episode; only a reset from outside clears it.
        m_onPeriods = periods;
        if (ended)
            return Change::Off;
    }
    return change;
}

} // namespace sim::voicebus::dsp
