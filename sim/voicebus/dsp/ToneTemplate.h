#pragma once

// Tone templates: one or two frequency bands and a cadence, matched frame by frame.
//
// A frame holds a template when its bands [f - d, f + d] (widened by one bin) carry at least 70%
// of its energy at -36 dBm0 or more, and each of two separate bands at least a quarter of it
// (overlapping bands may share one peak). A frequency of 0 never matches. Runs are counted in
// 10 ms units; bounds are inclusive and widened by one unit. With an off time, the template
// matches after `rep` qualifying on+off pairs (rep 0: one qualifying on period); without one,
// after on - ond units of tone (at least 1). It matches once per episode; the episode ends when
// the tone has been absent longer than off + offd units (10 without an off time).

#include <cstdint>
#include <optional>

#include "sim/voicebus/dsp/Spectrum.h"

namespace sim::voicebus::dsp {

constexpr double kTemplateShare = 0.70;
constexpr double kTemplateBandShare = 0.25;
constexpr double kTemplateMinimumDbm0 = -36.0;
constexpr int32_t kSteadyEpisodeGap = 10;

struct ToneTemplate {
    int32_t id = 0;
    int32_t f1 = 0, f1d = 0, f2 = 0, f2d = 0; // Hz; f2 0: a single tone
    int32_t on = 0, ond = 0, off = 0, offd = 0; // 10 ms units
    int32_t rep = 0;
};

// A frame-by-frame run of a condition, measured as the time it covers: 20 ms frames every 10 ms
// see a signal one frame longer than it is and a gap one frame shorter.
struct RunLength {
    static int32_t onUnits(int32_t frames) { return frames > 1 ? frames - 1 : frames; }
    static int32_t offUnits(int32_t frames) { return frames + 1; }
};

class ToneMatcher {
public:
    enum class Change { None, On, Off };

    explicit ToneMatcher(const ToneTemplate& tone);
    const ToneTemplate& tone() const { return m_tone; }

    // Whether a frame holds the template's frequencies.
    bool holds(const Spectrum& frame) const;
    // Takes one frame's verdict; On when the template matched, Off when its episode ended.
    Change feed(bool held);
    void reset();
    bool inEpisode() const { return m_matched; }
    // The on periods that qualified since the last reset (ringback cycles).
    int32_t qualifiedOnPeriods() const { return m_onPeriods; }

private:
    bool onInBounds(int32_t units) const;
    bool offInBounds(int32_t units) const;

    ToneTemplate m_tone;
    bool m_never = false;
    bool m_dual = false;
    bool m_shared = false; // the two bands overlap
    BinRange m_band1, m_band2, m_union1, m_union2;
    bool m_holding = false;
    int32_t m_run = 0;        // frames of the present on or off run
    bool m_lastOnOk = false;  // the on period before the present off run qualified
    int32_t m_pairs = 0;
    int32_t m_onPeriods = 0;
    bool m_matched = false;
    bool m_seenOn = false;
};

} // namespace sim::voicebus::dsp
