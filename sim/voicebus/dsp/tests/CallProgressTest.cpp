/*
 * Runs the call-progress analysis of ChannelDsp over synthetic calls and checks the result and the
 * time it comes. Helpers chain tones, speech and silences given in milliseconds; analyse feeds the
 * signal as mu-law one hop at a time and returns the first analysis event. Expected times are in
 * ticks of 10 ms, so 350 ms of lead silence count as 35. Several cases rule out a wrong verdict by
 * letting a no-ringback limit end the analysis instead.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Signals.h"
#include "sim/voicebus/dsp/ChannelDsp.h"

using namespace sim::voicebus::dsp;
using dsptest::Stimulus;

namespace {

struct Outcome {
    CallProgressResult result;
    // Hops heard when the result came; 0 when startAnalysis itself gave it.
    int64_t tick = 0;
};

// The fax and modem windows the DSP layer sets (Hz, 10 ms units).
const std::array<FaxWindow, 3> kFaxWindows{{{900, 1100, 5, 50}, {1300, 1500, 5, 50}, {1700, 1900, 5, 50}}};

// Empty when the samples run out before a result, so a stimulus must outlast the limit it tests.
std::optional<Outcome> analyse(const CallProgressParameters& p, const Stimulus& s)
{
    ChannelDsp dsp;
    if (auto now = dsp.startAnalysis(p, CallProgressTones{}))
        return Outcome{*now, 0};
    const std::vector<uint8_t> samples = s.muLaw();
    std::vector<DspEvent> events;
    int64_t tick = 0;
    // A remainder shorter than one hop is not heard.
    for (size_t at = 0; at + kHop <= samples.size(); at += kHop) {
        events.clear();
        dsp.hear(std::span(samples).subspan(at, kHop), events);
        ++tick;
        for (const DspEvent& e : events)
            if (e.kind == DspEvent::Kind::Analysis) {
                EXPECT_FALSE(dsp.analysing());
                return Outcome{e.analysis, tick};
            }
    }
    return std::nullopt;
}

CallProgressParameters mode(int32_t m, int32_t rings = 4)
{
    CallProgressParameters p;
    p.mode = m;
    p.rings = rings;
    p.faxWindows = kFaxWindows;
    p.machineMs = 1000;
    return p;
}

// The first ring starts at tick 35, and a cycle takes 600 ticks: 200 of tone and 400 of silence.
Stimulus ringback(int cycles)
{
    Stimulus s;
    s.silence(350);
    for (int i = 0; i < cycles; ++i)
        s.tone(440, 480, 2000, -19, -19).silence(4000);
    return s;
}

Stimulus cadenced(double f1, double f2, double onMs, double offMs, int cycles)
{
    Stimulus s;
    s.silence(200);
    for (int i = 0; i < cycles; ++i)
        s.tone(f1, f2, onMs, -24, -24).silence(offMs);
    return s;
}

} // namespace

TEST(VoiceDspCallProgress, BusyNoAnswerAndNoRingback)
{
    auto busy = analyse(mode(2), cadenced(480, 620, 500, 500, 5));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->result.term, cpterm::kBusy);
    EXPECT_EQ(busy->result.toneId, cptone::kBusy);
    // 20 ticks of silence, then two full cycles of 50 on and 50 off.
    EXPECT_NEAR(double(busy->tick), 20 + 200, 3);

    // Reorder: the fast busy tone 253 only in the enhanced analysis.
    auto reorder = cadenced(480, 620, 250, 250, 10);
    CallProgressParameters enhanced = mode(2);
    enhanced.enhanced = true;
    auto fast = analyse(enhanced, reorder);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->result.term, cpterm::kBusy);
    EXPECT_EQ(fast->result.toneId, cptone::kBusyFast);
    CallProgressParameters plain = mode(2);
    plain.noRingbackUnits = 400;
    // The tone alone lasts 20 + 10 * 50 = 520 ticks, so the limit of 400 expires while it still
    // sounds, and the plain analysis must not have called it busy.
    auto noRingback = analyse(plain, reorder.silence(3000));
    ASSERT_TRUE(noRingback);
    EXPECT_EQ(noRingback->result.term, cpterm::kNoRingback);
    EXPECT_EQ(noRingback->tick, 400);

    auto noAnswer = analyse(mode(4, 2), ringback(3));
    ASSERT_TRUE(noAnswer);
    EXPECT_EQ(noAnswer->result.term, cpterm::kNoAnswer);
    EXPECT_NEAR(double(noAnswer->tick), 35 + 200 + 400 + 200, 3); // the end of the second ring

    // Enhanced: the no-answer time runs from the first ring.
    CallProgressParameters timed = mode(4, 10);
    timed.enhanced = true;
    timed.noAnswerUnits = 300;
    auto early = analyse(timed, ringback(2));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->result.term, cpterm::kNoAnswer);
    EXPECT_NEAR(double(early->tick), 35 + 300, 3);

    // The ringback seen keeps no-ringback away.
    CallProgressParameters ringing = mode(4, 0);
    ringing.noRingbackUnits = 500;
    // The stimulus runs for 35 + 2 * 600 = 1235 ticks, well past the limit of 500, and no result
    // may come at all.
    EXPECT_FALSE(analyse(ringing, ringback(2)));
}

TEST(VoiceDspCallProgress, ConnectByModeAndAnsweringMachine)
{
    struct Case {
        const char* what;
        int32_t mode;
        Stimulus stimulus;
        int32_t connType;
        int64_t fromTick, byTick;
    };
    // One ringback cycle ends at tick 635, where the speech begins. Voice is due 10 ticks later,
    // and a machine 100 ticks later because machineMs is 1000. The pausing person stops at 715, so
    // that verdict comes at least 45 ticks into the silence.
    const Case cases[] = {
        {"basic: sound after ringback", 2, ringback(1).speech(2000), conntype::kCadenceBreak, 635, 640},
        {"basic with fax: sound before any ringback", 1, Stimulus().silence(300).speech(2000), conntype::kCadenceBreak, 30, 35},
        {"voice: 100 ms of speech", 4, ringback(1).speech(2000), conntype::kVoice, 645, 650},
        {"voice with fax", 5, Stimulus().silence(300).speech(2000), conntype::kVoice, 40, 45},
        {"machine: talks on", 7, ringback(1).speech(4000).tone(1000, 0, 500).silence(2000), conntype::kMachine, 735, 740},
        {"machine: a person pauses", 7, ringback(1).speech(800).silence(2000), conntype::kVoice, 760, 765},
    };
    for (const Case& c : cases) {
        auto outcome = analyse(mode(c.mode), c.stimulus);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->result.term, cpterm::kConnect) << c.what;
        EXPECT_EQ(outcome->result.connType, c.connType) << c.what;
        EXPECT_GE(outcome->tick, c.fromTick) << c.what;
        EXPECT_LE(outcome->tick, c.byTick) << c.what;
    }
    // Tones alone are no voice.
    CallProgressParameters tones = mode(4);
    tones.noRingbackUnits = 300;
    auto beep = analyse(tones, Stimulus().tone(1000, 0, 500).silence(500).tone(1000, 0, 500).silence(2000));
    ASSERT_TRUE(beep);
    EXPECT_EQ(beep->result.term, cpterm::kNoRingback);
}

TEST(VoiceDspCallProgress, SpecialInformationTonesAreMeasured)
{
    struct Case {
        double f[3];
        double ms[3];
    };
    for (const Case& c : {Case{{914, 1371, 1777}, {274, 274, 380}}, Case{{985.2, 1428.5, 1776.7}, {380, 380, 380}},
                          Case{{1010, 1400, 1815}, {380, 276, 380}}}) {
        Stimulus s;
        s.silence(200).tone(c.f[0], 0, c.ms[0], -20).tone(c.f[1], 0, c.ms[1], -20).tone(c.f[2], 0, c.ms[2], -20);
        // This tone follows the third without a pause, so the end of the third shows only as a
        // change of frequency.
        s.tone(480, 620, 250, -24, -24).silence(250);
        auto sit = analyse(mode(4), s);
        ASSERT_TRUE(sit) << c.f[0];
        EXPECT_EQ(sit->result.term, cpterm::kSit);
        for (int i = 0; i < 3; ++i) {
            // The tolerance is finer than the 25 Hz bins: 914 Hz lies 11 Hz from its nearest bin,
            // so the bin's own frequency would fail.
            EXPECT_NEAR(sit->result.frequency[i], c.f[i], 5) << c.f[0] << " tone " << i;
            EXPECT_NEAR(sit->result.duration[i], c.ms[i] / 10, 1.5) << c.f[0] << " tone " << i;
        }
    }
    // Two tones are no SIT, nor are three too long.
    CallProgressParameters p = mode(4);
    // Both stimuli below outlast this limit, at about 454 and 480 ticks.
    p.noRingbackUnits = 400;
    auto two = analyse(p, Stimulus().tone(914, 0, 274).tone(1371, 0, 274).silence(4000));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->result.term, cpterm::kNoRingback);
    auto slow = analyse(p, Stimulus().tone(914, 0, 600).tone(1371, 0, 600).tone(1777, 0, 600).silence(3000));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->result.term, cpterm::kNoRingback);
}

TEST(VoiceDspCallProgress, FaxInTheFaxModesAndBadModes)
{
    Stimulus cng;
    cng.silence(300);
    for (int i = 0; i < 3; ++i)
        cng.tone(1100, 0, 500, -15).silence(3000);
    for (int32_t m : {1, 5, 8}) {
        auto fax = analyse(mode(m), cng);
        ASSERT_TRUE(fax) << m;
        EXPECT_EQ(fax->result.term, cpterm::kFax) << m;
        EXPECT_EQ(fax->result.toneId, cptone::kFax1) << m;
        // 1100 Hz is the upper edge of the first window, and the result is due at the end of the
        // first 500 ms burst.
        EXPECT_NEAR(double(fax->tick), 30 + 50, 3) << m;
    }
    auto modem = analyse(mode(5), Stimulus().silence(300).tone(1400, 0, 300).silence(3000));
    ASSERT_TRUE(modem);
    EXPECT_EQ(modem->result.toneId, cptone::kFax2);

    CallProgressParameters voice = mode(4);
    voice.noRingbackUnits = 400;
    // The same signal in mode 4 must run into the limit instead of being taken as fax.
    auto none = analyse(voice, cng);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->result.term, cpterm::kNoRingback);

    for (int32_t bad : {0, 3, 6, 9, -1}) {
        // These modes are refused by startAnalysis itself, so the empty stimulus is enough and the
        // tick stays 0.
        auto error = analyse(mode(bad), Stimulus());
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->result.term, cpterm::kError) << bad;
        EXPECT_EQ(error->result.error, kCpErrorMode) << bad;
        EXPECT_EQ(error->tick, 0) << bad;
    }
}
