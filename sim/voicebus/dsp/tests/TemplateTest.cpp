#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Signals.h"
#include "sim/voicebus/dsp/ChannelDsp.h"

using namespace sim::voicebus::dsp;
using dsptest::Stimulus;

namespace {

// The DSP layer's fixed templates (Hz, 10 ms units). Integration 2's dial tone 101 is given the
// id 201 here so that both families' sets can sit in one channel.
const std::vector<ToneTemplate> kTemplates = {
    {101, 327, 29, 441, 26, 50, 0, 0, 0, 0},
    {201, 525, 45, 660, 45, 50, 0, 0, 0, 0},
    {103, 480, 45, 0, 0, 100, 0, 0, 0, 0},
    {110, 300, 45, 0, 0, 25, 10, 25, 10, 1},
    {112, 480, 50, 620, 50, 50, 25, 50, 25, 2},
    {104, 438, 138, 438, 138, 130, 105, 580, 415, 0},
    {111, 350, 45, 440, 45, 10, 5, 10, 5, 2},
    {105, 620, 45, 0, 0, 50, 25, 50, 25, 1},
};

Stimulus cadence(double f1, double f2, double onMs, double offMs, int cycles)
{
    Stimulus s;
    s.silence(35);
    for (int i = 0; i < cycles; ++i)
        s.tone(f1, f2, onMs, -13, -13).silence(offMs);
    return s;
}

struct Match {
    int32_t id;
    int64_t tick;
};

std::vector<Match> tonesOn(ChannelDsp& dsp, const Stimulus& s, DspEvent::Kind kind = DspEvent::Kind::ToneOn)
{
    std::vector<Match> matches;
    const std::vector<uint8_t> samples = s.muLaw();
    std::vector<DspEvent> events;
    int64_t tick = 0;
    for (size_t at = 0; at + kHop <= samples.size(); at += kHop) {
        events.clear();
        dsp.hear(std::span(samples).subspan(at, kHop), events);
        ++tick;
        for (const DspEvent& e : events)
            if (e.kind == kind)
                matches.push_back({e.value, tick});
    }
    return matches;
}

} // namespace

TEST(VoiceDspTemplates, EachFixedTemplateMatchesItsToneAndNotItsNeighbours)
{
    struct Case {
        const char* what;
        Stimulus stimulus;
        std::set<int32_t> matched;
        int64_t firstBy; // ticks
    };
    const Case cases[] = {
        {"dial tone 350+440", Stimulus().silence(35).tone(350, 440, 3000, -13, -13), {101}, 60},
        {"ROLM dial tone 525+660", Stimulus().silence(35).tone(525, 660, 3000, -13, -13), {201}, 60},
        {"steady 480", Stimulus().silence(35).tone(480, 0, 3000), {103}, 110},
        {"300 at 250/250", cadence(300, 0, 250, 250, 4), {110, 104}, 60},
        // Integration 2's dial tone 525+-45/660+-45 holds busy's 480/620 within its bounds and its
        // 500 ms on period; its 480+-45 tone holds ringback's 440/480: both overlaps are the table's.
        {"busy 480+620 at 500/500", cadence(480, 620, 500, 500, 4), {112, 201}, 210},
        {"ringback 440+480 at 2/4 s", cadence(440, 480, 2000, 4000, 2), {104, 103}, 215},
        // The 300 Hz tone lies in ringback's wide band and its on period in ringback's bounds.
        {"confirmation 350+440 at 100/100", cadence(350, 440, 100, 100, 4), {111}, 50},
        {"620 at 500/500", cadence(620, 0, 500, 500, 3), {105}, 110},
        {"1000 steady", Stimulus().silence(35).tone(1000, 0, 3000), {}, 0},
        {"silence", Stimulus().silence(3000), {}, 0},
    };
    for (const Case& c : cases) {
        ChannelDsp dsp;
        for (const ToneTemplate& t : kTemplates)
            dsp.addTone(t);
        const std::vector<Match> matches = tonesOn(dsp, c.stimulus);
        std::set<int32_t> ids;
        for (const Match& m : matches)
            ids.insert(m.id);
        EXPECT_EQ(ids, c.matched) << c.what;
        if (!matches.empty()) {
            EXPECT_LE(matches.front().tick, c.firstBy) << c.what;
        }
    }
}

TEST(VoiceDspTemplates, EpisodeEndsWithToneOffAndATemplateIsReplacedKeepingItsEvents)
{
    ChannelDsp dsp;
    dsp.addTone({101, 327, 29, 441, 26, 50, 0, 0, 0, 0});
    ASSERT_TRUE(dsp.enableTone(101, kToneOffEvent));
    EXPECT_FALSE(dsp.enableTone(999, kToneOnEvent));
    // A rebuild of the same id keeps the events enabled on it.
    dsp.addTone({101, 350, 30, 440, 30, 50, 0, 0, 0, 0});
    EXPECT_EQ(dsp.toneCount(), 1u);

    const Stimulus twice = Stimulus().tone(350, 440, 1000, -13, -13).silence(500).tone(350, 440, 1000, -13, -13).silence(500);
    std::vector<DspEvent> all;
    const std::vector<uint8_t> samples = twice.muLaw();
    std::vector<int64_t> offTicks;
    int64_t tick = 0;
    for (size_t at = 0; at + kHop <= samples.size(); at += kHop) {
        std::vector<DspEvent> events;
        dsp.hear(std::span(samples).subspan(at, kHop), events);
        ++tick;
        for (const DspEvent& e : events) {
            if (e.kind != DspEvent::Kind::ToneOn && e.kind != DspEvent::Kind::ToneOff)
                continue;
            all.push_back(e);
            if (e.kind == DspEvent::Kind::ToneOff)
                offTicks.push_back(tick);
        }
    }
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].kind, DspEvent::Kind::ToneOn);
    EXPECT_EQ(all[1].kind, DspEvent::Kind::ToneOff);
    EXPECT_EQ(all[2].kind, DspEvent::Kind::ToneOn);
    EXPECT_EQ(all[3].kind, DspEvent::Kind::ToneOff);
    // The episode ends once the tone has been gone for more than 10 units.
    EXPECT_NEAR(double(offTicks[0]), 100 + 11, 2);

    // Disabled for tone-on, only tone-off is left.
    ASSERT_TRUE(dsp.disableTone(101, kToneOnEvent));
    dsp.deleteTones();
    EXPECT_FALSE(dsp.disableTone(101, kToneOnEvent));
}

TEST(VoiceDspTemplates, ATemplateEnabledAgainMatchesAfreshWhatItHearsFromThen)
{
    // Ringback on one call, its detection switched off when the call ends and on for the next
    // call a few seconds later: the next call's ringback is a match of its own, though the gap is
    // shorter than the cadence's longest off time.
    constexpr int32_t kRingback = 104;
    ChannelDsp dsp;
    dsp.addTone({kRingback, 438, 138, 438, 138, 130, 105, 580, 415, 0});
    ASSERT_EQ(tonesOn(dsp, cadence(440, 480, 2000, 4000, 1)).size(), 1u);
    ASSERT_TRUE(dsp.disableTone(kRingback, kToneOnEvent));
    EXPECT_TRUE(tonesOn(dsp, Stimulus().silence(1000)).empty());
    ASSERT_TRUE(dsp.enableTone(kRingback, kToneOnEvent));
    const std::vector<Match> next = tonesOn(dsp, cadence(440, 480, 2000, 4000, 1));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].id, kRingback);
    EXPECT_LE(next[0].tick, 215);

    // Still enabled, the same episode goes on: a second cycle is no new match.
    EXPECT_TRUE(tonesOn(dsp, cadence(440, 480, 2000, 4000, 1)).empty());
}

TEST(VoiceDspTemplates, FrequencyZeroNeverMatches)
{
    ChannelDsp dsp;
    dsp.addTone({108, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    dsp.addTone({109, 0, 50, 0, 0, 10, 0, 0, 0, 0});
    EXPECT_TRUE(tonesOn(dsp, Stimulus().tone(25, 0, 2000).tone(0, 0, 0).silence(500)).empty());
}

TEST(VoiceDspSilence, SilenceOnAfterTheMinimumSilenceAndOffAfterTheMinimumSound)
{
    struct Case {
        int32_t minSilence, minSound;
    };
    for (const Case c : {Case{100, 10}, Case{200, 5}, Case{30, 30}}) {
        ChannelDsp dsp;
        dsp.setSilenceMinimums(c.minSilence, c.minSound);
        EXPECT_TRUE(dsp.lineSilent());
        // Sound from 0.5 s to 1.5 s, then silence to 4.5 s, then sound again.
        Stimulus s;
        s.silence(500).speech(1000).silence(3000).tone(1000, 0, 1000, -30);
        std::vector<DspEvent> events;
        const std::vector<uint8_t> samples = s.muLaw();
        std::vector<std::pair<DspEvent::Kind, int64_t>> changes;
        int64_t tick = 0;
        for (size_t at = 0; at + kHop <= samples.size(); at += kHop) {
            events.clear();
            dsp.hear(std::span(samples).subspan(at, kHop), events);
            ++tick;
            for (const DspEvent& e : events)
                changes.push_back({e.kind, tick});
        }
        ASSERT_EQ(changes.size(), 3u) << c.minSilence;
        EXPECT_EQ(changes[0].first, DspEvent::Kind::SilenceOff);
        EXPECT_NEAR(double(changes[0].second), 50 + c.minSound, 1.5);
        EXPECT_EQ(changes[1].first, DspEvent::Kind::SilenceOn);
        EXPECT_NEAR(double(changes[1].second), 150 + c.minSilence, 1.5);
        EXPECT_EQ(changes[2].first, DspEvent::Kind::SilenceOff);
        EXPECT_NEAR(double(changes[2].second), 450 + c.minSound, 1.5);
        EXPECT_FALSE(dsp.lineSilent());
    }
}
