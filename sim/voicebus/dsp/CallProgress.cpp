/*
 * Decides how an outgoing call ended by taking one 10 ms spectrum frame at a time and keeping only
 * counters and short runs between frames. feed() tests in a fixed order: busy, no answer, special
 * information tones, fax, connect and last no ringback; the first test that gives a result ends
 * the frame. The tone tests come before connect because connect works on the sound they leave
 * unexplained. started() has to be asked first, since connectFrame() treats a mode that is neither
 * basic nor voice as a machine mode.
 */
#include "sim/voicebus/dsp/CallProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/voicebus/dsp/Silence.h"

namespace sim::voicebus::dsp {

namespace {

// Tolerance at both ends of a duration range: the limits 20 and 45 of an information tone accept
// 19 to 46 units, which is 18 to 45 whole frames.
constexpr int32_t kWidenUnits = 1;
// Peaks at most this many bins apart are one tone; the next tone of a sequence has to lie further
// away than this.
constexpr unsigned kSameToneBins = 2;

// The tones of a special information tone follow one another without a gap: the frames that
// hold part of each of two tones hold neither, so a tone covers its frames and one more unit.
int32_t sitUnits(int32_t frames)
{
    return frames + 1;
}

bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

} // namespace

// Takes only ringback and the two busy templates from the tone table; fax is judged by the
// frequency windows in the parameters.
CallProgress::CallProgress(const CallProgressParameters& parameters, const CallProgressTones& tones)
    : m_p(parameters), m_ringback(tones.ringback), m_busy(tones.busy), m_busyFast(tones.busyFast)
{
}

// The mode is a plain number from the caller; one outside the enumeration matches none of these
// tests.
bool CallProgress::modeHasFax() const
{
    const auto mode = static_cast<AnalysisMode>(m_p.mode);
    return mode == AnalysisMode::BasicFax || mode == AnalysisMode::VoiceFax || mode == AnalysisMode::MachineFax;
}

bool CallProgress::modeIsBasic() const
{
    const auto mode = static_cast<AnalysisMode>(m_p.mode);
    return mode == AnalysisMode::BasicFax || mode == AnalysisMode::Basic;
}

bool CallProgress::modeIsVoice() const
{
    const auto mode = static_cast<AnalysisMode>(m_p.mode);
    return mode == AnalysisMode::Voice || mode == AnalysisMode::VoiceFax;
}

bool CallProgress::modeIsMachine() const
{
    const auto mode = static_cast<AnalysisMode>(m_p.mode);
    return mode == AnalysisMode::Machine || mode == AnalysisMode::MachineFax;
}

// Empty means that the analysis can run. The default mode 0 is not in the table and gives the mode
// error.
std::optional<CallProgressResult> CallProgress::started() const
{
    if (modeIsBasic() || modeIsVoice() || modeIsMachine())
        return std::nullopt;
    CallProgressResult result;
    result.term = cpterm::kError;
    result.error = kCpErrorMode;
    return result;
}

std::optional<CallProgressResult> CallProgress::feed(const Spectrum& frame)
{
    // Counted before anything else, so the first frame is time 1 and one unit is 10 ms. The time
    // limits hold only if each frame is fed once, silent ones included.
    ++m_time;
    const double level = frame.levelDbm0();
    const bool silent = SilenceDetector::silent(level);

    const bool ringback = m_ringback.holds(frame);
    const bool busy = m_busy.holds(frame);
    const bool busyFast = m_p.enhanced && m_busyFast.holds(frame);
    // Comparing the count before and after the matcher runs shows the frame in which a ringback
    // period qualifies. The first ringback is then dated back to where that run of tone began: a
    // run starting at time 120 gives 120, however much later it qualified.
    const int32_t periodsBefore = m_ringback.qualifiedOnPeriods();
    if (ringback && !m_ringbackHeld)
        m_ringbackRunStart = m_time;
    m_ringbackHeld = ringback;
    m_ringback.feed(ringback);
    if (m_firstRingback < 0 && m_ringback.qualifiedOnPeriods() > periodsBefore)
        m_firstRingback = m_ringbackRunStart;

    CallProgressResult result;
    if (m_busy.feed(busy) == ToneMatcher::Change::On) {
        result.term = cpterm::kBusy;
        result.toneId = cptone::kBusy;
        return result;
    }
    if (m_p.enhanced && m_busyFast.feed(busyFast) == ToneMatcher::Change::On) {
        result.term = cpterm::kBusy;
        result.toneId = cptone::kBusyFast;
        return result;
    }
    // Zero rings switches this test off.
    if (m_p.rings > 0 && m_ringback.qualifiedOnPeriods() >= m_p.rings) {
        result.term = cpterm::kNoAnswer;
        return result;
    }
    // Counts from the start of the first ringback: with that at 120 and a limit of 3000, the
    // result comes at time 3120.
    if (m_p.enhanced && m_p.noAnswerUnits > 0 && m_firstRingback >= 0 && m_time - m_firstRingback >= m_p.noAnswerUnits) {
        result.term = cpterm::kNoAnswer;
        return result;
    }

    // A single tone: loud enough, with at least three quarters of the frame's power share at the
    // peak. Speech spreads wider and fails this.
    const bool dominant = !silent && level >= kTemplateMinimumDbm0 && frame.peakShare() >= kDominantShare;
    const double peakHz = dominant ? frame.toneFrequency(frame.peakBin()) : 0.0;
    if (auto sit = sitFrame(frame, dominant, peakHz))
        return sit;
    if (modeHasFax())
        if (auto fax = faxFrame(dominant, peakHz))
            return fax;

    // Sorts the frame for the connect test. This has to follow faxFrame(), which has just set
    // m_faxWindow for this frame. A single tone outside the information tone and fax ranges is not
    // speech, but it still counts as other sound.
    const bool analysisTone = ringback || busy || busyFast;
    const bool sitCandidate = dominant && within(peakHz, kSitLowHz - kBinHz, kSitHighHz + kBinHz);
    const bool faxCandidate = modeHasFax() && m_faxWindow >= 0;
    const bool speech = !silent && !dominant && !analysisTone;
    const bool otherSound = !silent && !analysisTone && !sitCandidate && !faxCandidate;
    if (auto connect = connectFrame(speech, otherSound, silent))
        return connect;

    // Tested last, so a connect found in the same frame wins. Once a ringback has qualified, this
    // limit no longer applies.
    const int32_t noRingback = m_p.noRingbackUnits > 0 ? m_p.noRingbackUnits : kDefaultNoRingbackUnits;
    if (m_firstRingback < 0 && m_time >= noRingback) {
        result.term = cpterm::kNoRingback;
        return result;
    }
    return std::nullopt;
}

// Gathers frames with nearly the same peak into a segment and judges it when the tone changes or
// stops. Three fitting segments in a row, each differing from the one before, make the result, so
// it comes one frame after the third tone ends.
std::optional<CallProgressResult> CallProgress::sitFrame(const Spectrum& frame, bool dominant, double peakHz)
{
    const bool candidate = dominant && within(peakHz, kSitLowHz - kBinHz, kSitHighHz + kBinHz);
    // Needs a present segment, and clears it before judging.
    auto close = [this]() -> std::optional<CallProgressResult> {
        const Segment segment = *m_segment;
        m_segment.reset();
        const int32_t units = sitUnits(segment.frames);
        // A tone of 30 frames counts as 31 units and fits. The frequency count guards the division
        // for the mean below.
        const bool fits = units >= kSitMinUnits - kWidenUnits && units <= kSitMaxUnits + kWidenUnits
                          && segment.frequencyCount > 0;
        const bool differs = m_sitCount == 0
                             || std::abs(int(segment.bin) - int(m_sit[m_sitCount - 1].bin)) > int(kSameToneBins);
        // One unsuitable tone discards the whole sequence, itself included; the next tone has to
        // start as the first.
        if (!fits || !differs) {
            m_sitCount = 0;
            return std::nullopt;
        }
        // The count is at most 2 here, because it goes back to 0 as soon as it reaches 3.
        m_sit[m_sitCount++] = segment;
        if (m_sitCount < 3)
            return std::nullopt;
        CallProgressResult result;
        result.term = cpterm::kSit;
        for (size_t i = 0; i < 3; ++i) {
            result.frequency[i] = static_cast<int32_t>(std::lround(m_sit[i].frequencySum / m_sit[i].frequencyCount));
            result.duration[i] = sitUnits(m_sit[i].frames);
        }
        m_sitCount = 0;
        return result;
    };

    if (candidate) {
        const unsigned bin = frame.peakBin();
        // Compared with the bin of the segment's first frame, not of the previous one, so a slowly
        // sliding tone ends up in a new segment.
        if (m_segment && unsigned(std::abs(int(bin) - int(m_segment->bin))) <= kSameToneBins) {
            ++m_segment->frames;
            // The first frame's phase advance was measured against whatever came before it.
            if (m_segment->frames >= 3) {
                // The first two frames are left out: 30 frames give a mean over 28 values.
                m_segment->frequencySum += peakHz;
                ++m_segment->frequencyCount;
            }
            return std::nullopt;
        }
        std::optional<CallProgressResult> result;
        // One tone may follow another directly, so the same frame closes the old segment and opens
        // the next.
        if (m_segment)
            result = close();
        m_segment = Segment{bin, 1, 0, 0};
        m_sinceSegment = 0;
        return result;
    }
    std::optional<CallProgressResult> result;
    if (m_segment) {
        // The frame that ends a tone still holds some of it: it does not count in the frequency.
        result = close();
        m_sinceSegment = 0;
    }
    // The frame that closes a tone makes this 1; the sixth frame in a row without a candidate
    // makes it 6 and forgets the tones collected so far.
    if (++m_sinceSegment > kSitGapFrames)
        m_sitCount = 0;
    return result;
}

// A fax tone is judged by its length when it leaves its window, so nothing is reported while it
// lasts.
std::optional<CallProgressResult> CallProgress::faxFrame(bool dominant, double peakHz)
{
    int32_t window = -1;
    if (dominant)
        for (size_t i = 0; i < m_p.faxWindows.size(); ++i) {
            const FaxWindow& w = m_p.faxWindows[i];
            // An entry with highHz 0 is unused. Where windows overlap, the first one wins.
            if (w.highHz > 0 && within(peakHz, w.lowHz - kBinHz, w.highHz + kBinHz)) {
                window = int32_t(i);
                break;
            }
        }
    if (window >= 0 && window == m_faxWindow) {
        ++m_faxFrames;
        return std::nullopt;
    }
    std::optional<CallProgressResult> result;
    if (m_faxWindow >= 0) {
        // The window just left is judged, not the one the present frame is in.
        const FaxWindow& w = m_p.faxWindows[m_faxWindow];
        const int32_t units = RunLength::onUnits(m_faxFrames);
        if (units >= w.minUnits - kWidenUnits && units <= w.maxUnits + kWidenUnits) {
            result = CallProgressResult{};
            result->term = cpterm::kFax;
            result->toneId = m_faxWindow == 0 ? cptone::kFax1 : cptone::kFax2;
        }
    }
    // Updated after judging, so a tone that moves straight into another window starts a new count
    // at 1.
    m_faxWindow = window;
    m_faxFrames = window >= 0 ? 1 : 0;
    return result;
}

std::optional<CallProgressResult> CallProgress::connectFrame(bool speech, bool otherSound, bool silent)
{
    CallProgressResult result;
    result.term = cpterm::kConnect;
    if (modeIsBasic()) {
        // Three frames in a row of unexplained sound are needed; any other frame starts the count
        // again.
        m_soundFrames = otherSound ? m_soundFrames + 1 : 0;
        if (m_soundFrames >= kCadenceBreakFrames) {
            result.connType = conntype::kCadenceBreak;
            return result;
        }
        return std::nullopt;
    }
    if (speech) {
        ++m_speechFrames;
        m_pauseFrames = 0;
    } else {
        m_speechFrames = 0;
    }
    // Speech must be unbroken to count as a voice, since one frame without it clears the run.
    const bool voiced = speech && RunLength::onUnits(m_speechFrames) >= kSpeechUnits;
    if (modeIsVoice()) {
        if (voiced) {
            result.connType = conntype::kVoice;
            return result;
        }
        return std::nullopt;
    }
    // An answering machine talks on past the greeting time; a person pauses for an answer.
    if (m_speechStart < 0) {
        // Dated back to the first frame of the run: voiced at time 50 after 10 frames gives 41.
        if (voiced)
            m_speechStart = m_time - m_speechFrames + 1;
        return std::nullopt;
    }
    const int32_t machineMs = m_p.machineMs > 0 ? m_p.machineMs : kDefaultMachineMs;
    // Frames times 10 are milliseconds. With a start at 41 and the default 1800, time 221 gives
    // exactly 1800 and is not enough; 222 gives 1810 and means a machine. Only a frame of speech
    // can decide this.
    if (speech && (m_time - m_speechStart) * 10 > machineMs) {
        result.connType = conntype::kMachine;
        return result;
    }
    // Counts only frames without speech, tones included, and speech sets the count back to 0.
    if (!speech && RunLength::offUnits(++m_pauseFrames) >= kMachinePauseUnits) {
        result.connType = conntype::kVoice;
        return result;
    }
    return std::nullopt;
}

} // namespace sim::voicebus::dsp
