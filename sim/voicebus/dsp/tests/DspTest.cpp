/*
 * Holds the G.711 codec, the tone generator and the digit detector to fixed numbers. Detector
 * tests turn a signal into mu-law samples, either from Stimulus or from the Generator itself, and
 * hearAll feeds them to a ChannelDsp hop by hop, as a live channel would get them. Events are then
 * reduced to a digit string, so one comparison catches lost, doubled and swapped digits alike.
 * Generator tests measure the linear output directly with levelAt. A ChannelDsp carries state from
 * hop to hop, so digitsHeard builds a new one for each stimulus.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Signals.h"
#include "sim/voicebus/dsp/ChannelDsp.h"
#include "sim/voicebus/dsp/G711.h"

using namespace sim::voicebus::dsp;
using dsptest::Stimulus;

namespace {

struct Heard {
    DspEvent event;
    int64_t tick = 0; // the 10 ms tick in which it came
};

std::vector<Heard> hearAll(ChannelDsp& dsp, const std::vector<uint8_t>& samples)
{
    std::vector<Heard> heard;
    std::vector<DspEvent> events;
    int64_t tick = 0;
    for (size_t at = 0; at < samples.size(); at += kHop, ++tick) {
        // A short last hop is filled up with silence, since hear is given whole hops of kHop
        // samples.
        std::vector<uint8_t> hop(kHop, kMuLawSilence);
        std::copy(samples.begin() + at, samples.begin() + std::min(samples.size(), at + kHop), hop.begin());
        events.clear();
        dsp.hear(hop, events);
        // Ticks count from 1: an event out of the first hop has tick 1, meaning the end of that
        // hop.
        for (const DspEvent& e : events)
            heard.push_back({e, tick + 1});
    }
    return heard;
}

std::string digitsOf(const std::vector<Heard>& heard)
{
    // A digit event's value is the character itself, so '5' arrives as its character code and not
    // as the number 5.
    std::string digits;
    for (const Heard& h : heard)
        if (h.event.kind == DspEvent::Kind::Digit)
            digits += static_cast<char>(h.event.value);
    return digits;
}

std::string digitsHeard(const Stimulus& stimulus, unsigned minDigit = 4, unsigned minGap = 4)
{
    ChannelDsp dsp;
    dsp.setDigitMinimums(minDigit, minGap);
    return digitsOf(hearAll(dsp, stimulus.muLaw()));
}

// The component of `x` at `hz` as a level (dBm0), by a plain DFT over whole periods of both.
double levelAt(const std::vector<int32_t>& x, double hz)
{
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(2 * std::numbers::pi * hz * n / 8000.0);
        im += x[n] * std::sin(2 * std::numbers::pi * hz * n / 8000.0);
    }
    // A sine of peak A over N samples sums to A * N / 2, hence the factor 2 / N. A peak of kPeak0
    // gives 0 dBm0, half of it about -6.
    const double peak = 2.0 * std::hypot(re, im) / double(x.size());
    return 20.0 * std::log10(peak / dsptest::kPeak0);
}

} // namespace

TEST(VoiceDspG711, CodesRoundTripWithinTheirStepAndSaturate)
{
    EXPECT_EQ(encodeMuLaw(0), kMuLawSilence);
    EXPECT_EQ(decodeMuLaw(kMuLawSilence), 0);
    EXPECT_EQ(decodeMuLaw(0x00), -32124);
    EXPECT_EQ(decodeMuLaw(0x80), 32124);
    // Input beyond 16 bits has to clip to the end code; wrapping would turn a loud mix into noise.
    EXPECT_EQ(encodeMuLaw(1 << 20), encodeMuLaw(32767));
    EXPECT_EQ(encodeMuLaw(-(1 << 20)), encodeMuLaw(-32768));
    for (int v = -32000; v <= 32000; v += 37) {
        // The odd stride of 37 lands on varying places within the segments. At 32000 the tolerance
        // is 2000, near zero it is 8.
        const int back = decodeMuLaw(encodeMuLaw(v));
        // The step of the segment: a 16th of the magnitude's power of two, at least 4.
        const int tolerance = std::max(8, std::abs(v) / 16);
        EXPECT_NEAR(back, v, tolerance) << v;
    }
    for (int code = 0; code < 256; ++code) {
        // 0x7F decodes to 0, which encodes as kMuLawSilence, so this one code cannot come back.
        if (code != 0x7F) { // linear 0 has two codes
            EXPECT_EQ(encodeMuLaw(decodeMuLaw(uint8_t(code))), code) << code;
        }
    }
}

TEST(VoiceDspGenerator, DigitsAtTheirLevelsLengthsAndGaps)
{
    Generator g;
    EXPECT_TRUE(Generator::playable("0123456789*#abcdABCD,"));
    EXPECT_FALSE(Generator::playable("12e"));
    g.startDigits("5", 10, 5);
    std::vector<int32_t> mix(800, 0);
    // The gap of 5 units is not played after the last digit: render reports the end with the
    // digit's own last sample.
    EXPECT_TRUE(g.render(mix)); // 100 ms exactly
    EXPECT_FALSE(g.active());
    EXPECT_NEAR(levelAt(mix, 770), kDtmfRowDbm0, 0.1);
    EXPECT_NEAR(levelAt(mix, 1336), kDtmfColumnDbm0, 0.1);

    // Two digits with a gap, then a pause: 10 + 5 + 10 + 5 + 100 units.
    g.startDigits("1a,", 10, 5);
    int ticks = 0;
    bool ended = false;
    // The bound makes a generator that never ends fail on the count below instead of hanging the
    // test.
    while (!ended && ticks < 1000) {
        std::vector<int32_t> tick(kHop, 0);
        ended = g.render(tick);
        ++ticks;
        // ticks is already incremented, so 11 to 15 are the five gap units after the first digit's
        // ten.
        if (ticks > 10 && ticks <= 15) {
            for (int32_t v : tick) {
                ASSERT_EQ(v, 0) << "the gap is silent";
            }
        }
    }
    EXPECT_EQ(ticks, 130);

    g.startTone({1000, 0, -6, 0, kEndless});
    for (int i = 0; i < 500; ++i) {
        std::vector<int32_t> tick(kHop, 0);
        ASSERT_FALSE(g.render(tick));
    }
    std::vector<int32_t> tone(800, 0);
    g.render(tone);
    EXPECT_NEAR(levelAt(tone, 1000), -6.0, 0.1);
    g.stop();
    EXPECT_FALSE(g.active());
}

TEST(VoiceDspDtmf, GeneratedDigitsAreHeardInOrder)
{
    Generator g;
    g.startDigits("0123456789*#ABCD", 10, 5);
    std::vector<uint8_t> samples;
    bool ended = false;
    while (!ended) {
        std::vector<int32_t> tick(kHop, 0);
        ended = g.render(tick);
        for (int32_t v : tick)
            samples.push_back(encodeMuLaw(v));
    }
    // The samples stop with the final D still sounding, so a digit has to be reported during its
    // tone, without waiting for silence.
    ChannelDsp dsp;
    EXPECT_EQ(digitsOf(hearAll(dsp, samples)), "0123456789*#ABCD");
}

TEST(VoiceDspDtmf, LevelTwistAndFrequencyLimits)
{
    struct Case {
        const char* what;
        double rowHz, columnHz, rowDbm0, columnDbm0;
        bool heard;
    };
    // Twist is column level minus row level: -8.5 - (-12) = +3.5 dB forward. Pairs of cases stand
    // on both sides of a limit, without fixing its exact value.
    const Case cases[] = {
        {"nominal", 852, 1477, -10, -8, true},
        {"both at -29 dBm0", 852, 1477, -29, -29, true},
        {"row at -31 dBm0", 852, 1477, -31, -27, false},
        {"forward twist +3.5 dB", 852, 1477, -12, -8.5, true},
        {"forward twist +5 dB", 852, 1477, -14, -9, false},
        {"reverse twist -7.5 dB", 852, 1477, -6, -13.5, true},
        {"reverse twist -9 dB", 852, 1477, -6, -15, false},
        {"1.5% high", 852 * 1.015, 1477 * 1.015, -10, -8, true},
        {"1.5% low", 852 * 0.985, 1477 * 0.985, -10, -8, true},
        {"3.5% high", 852 * 1.035, 1477 * 1.035, -10, -8, false},
        {"3.5% low", 852 * 0.965, 1477 * 0.965, -10, -8, false},
        {"row tone alone", 852, 0, -10, -8, false},
    };
    for (const Case& c : cases) {
        Stimulus s;
        s.silence(30).tone(c.rowHz, c.columnHz, 100, c.rowDbm0, c.columnDbm0).silence(50);
        EXPECT_EQ(digitsHeard(s), c.heard ? "9" : "") << c.what;
    }
}

TEST(VoiceDspDtmf, MinimumLengthAndGap)
{
    // Minimum digit and gap 40 ms (4 units), wherever the key falls in the blocks.
    for (double offsetMs = 0; offsetMs < 13; offsetMs += 1.5) {
        // Returns a copy, because auto drops the reference that silence() gives; a reference would
        // outlive its temporary. Offsets run from 0 to 12 ms in steps of 12 samples, more than a
        // whole hop.
        auto at = [&] { return Stimulus().silence(offsetMs); };
        EXPECT_EQ(digitsHeard(at().tone(697, 1209, 40).silence(60)), "1") << offsetMs;
        EXPECT_EQ(digitsHeard(at().tone(697, 1209, 20).silence(60)), "") << offsetMs;
        EXPECT_EQ(digitsHeard(at().tone(697, 1209, 80).silence(40).tone(697, 1209, 80).silence(50)), "11") << offsetMs;
        // A 15 ms dropout is bridged, so the key counts once.
        EXPECT_EQ(digitsHeard(at().tone(697, 1209, 80).silence(15).tone(697, 1209, 80).silence(50)), "1") << offsetMs;
        // Even a different digit needs the gap before it: the 5 straight after the 1 is not
        // reported.
        EXPECT_EQ(digitsHeard(at().tone(697, 1209, 80).tone(770, 1336, 80).silence(50)), "1") << "no gap: " << offsetMs;
    }
    // A long key is one key; 0 counts 2 units (20 ms).
    EXPECT_EQ(digitsHeard(Stimulus().tone(941, 1336, 2000).silence(50)), "0");
    EXPECT_EQ(digitsHeard(Stimulus().silence(3).tone(941, 1336, 30).silence(50), 0, 0), "0");
}

TEST(VoiceDspDtmf, SpeechIsNoDigit)
{
    Stimulus s;
    // The pitch sweeps 105 to 145 Hz, so its harmonics cross the row and column frequencies; the
    // twelfth of 136 Hz is 1632, beside the 1633 column.
    s.speech(30000);
    EXPECT_EQ(digitsHeard(s), "");
}
