// What the far parties send, measured here against the frequencies and times they must have.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sim/pbx/VoiceSignal.h"

using namespace sim::pbx;

namespace {

// Renders from sample 0 and decodes back to linear, so the times given to measure count from the
// signal's start.
std::vector<double> rendered(Signal signal, double seconds)
{
    std::vector<uint8_t> codes(size_t(seconds * 8000));
    renderSignal(northAmericanTones(), signal, 0, codes);
    std::vector<double> linear;
    for (uint8_t c : codes)
        linear.push_back(muLawToLinear(c));
    return linear;
}

// The mean power of [fromMs, toMs) and the share of it at `hz`.
struct Measure {
    double power = 0;
    double share = 0;
};
// Correlates the range with a cosine and a sine at `hz`, so phase does not matter. A pure tone
// scores a share near 1; two equal tones score about 0.5 each, hence the 0.4 limits below. The
// range must be non-empty and lie within `x`, as neither is checked.
Measure measure(const std::vector<double>& x, double fromMs, double toMs, double hz = 0)
{
    const size_t from = size_t(fromMs * 8), to = size_t(toMs * 8);
    double energy = 0, re = 0, im = 0;
    for (size_t n = from; n < to; ++n) {
        energy += x[n] * x[n];
        re += x[n] * std::cos(2 * std::numbers::pi * hz * double(n) / 8000.0);
        im += x[n] * std::sin(2 * std::numbers::pi * hz * double(n) / 8000.0);
    }
    const double count = double(to - from);
    Measure m;
    m.power = energy / count;
    // Silence has no energy to divide by, so its share stays 0.
    if (hz > 0 && energy > 0)
        m.share = 2.0 * (re * re + im * im) / count / energy;
    return m;
}

} // namespace

TEST(PbxFarSignal, SpecialInformationTonesThenReorder)
{
    const auto sit = rendered(Signal::Sit, 2.0);
    // The windows keep 10 ms clear of each change of tone, at 274, 548 and 928 ms.
    EXPECT_GT(measure(sit, 10, 264, 914).share, 0.95);
    EXPECT_GT(measure(sit, 284, 538, 1371).share, 0.95);
    EXPECT_GT(measure(sit, 558, 918, 1777).share, 0.95);
    // Reorder (480 + 620 Hz, 250 ms on) follows at 928 ms.
    EXPECT_GT(measure(sit, 938, 1168, 480).share, 0.4);
    // Reorder's first on time ends at 928 + 250 = 1178 ms; this window lies in the off time up to
    // 1428 ms.
    EXPECT_LT(measure(sit, 1188, 1168 + 240).power, 1.0);
}

TEST(PbxFarSignal, FaxMachineAndAPersonsPauses)
{
    const auto fax = rendered(Signal::Fax, 4.0);
    EXPECT_GT(measure(fax, 0, 500, 1100).share, 0.99);
    EXPECT_LT(measure(fax, 510, 3490).power, 1.0);
    // The second burst, after a period of 500 + 3000 ms.
    EXPECT_GT(measure(fax, 3500, 3990, 1100).share, 0.99);

    const auto machine = rendered(Signal::Machine, 6.0);
    // The greeting has no pause of 500 ms anywhere in its 4 s.
    for (double at = 0; at + 500 <= 4000; at += 100)
        EXPECT_GT(measure(machine, at, at + 500).power, 1e5) << at;
    EXPECT_GT(measure(machine, 4010, 4490, 1000).share, 0.99);
    EXPECT_LT(measure(machine, 4510, 6000).power, 1.0);

    // Two full cycles of 1000 ms talk and 600 ms pause.
    const auto person = rendered(Signal::Voice, 3.2);
    EXPECT_GT(measure(person, 0, 1000).power, 1e5);
    EXPECT_LT(measure(person, 1000, 1600).power, 1.0);
    EXPECT_GT(measure(person, 1600, 2600).power, 1e5);
    EXPECT_LT(measure(person, 2600, 3200).power, 1.0);
}

TEST(PbxFarSignal, KeysAtTheirPaceAndATone)
{
    FarSignal keys;
    keys.digits = "9#";
    // The 10 ms beyond the second key matter: with exactly 400 ms no sample would lie past the
    // digits and the call would return true.
    std::vector<uint8_t> codes(8 * 410);
    EXPECT_FALSE(renderFarSignal(keys, 0, codes)); // 2 x 200 ms: ended within the 410 ms
    std::vector<double> x;
    for (uint8_t c : codes)
        x.push_back(muLawToLinear(c));
    // '9' is 852 + 1477 Hz; the '#' that starts at 200 ms has 941 Hz as its row.
    EXPECT_GT(measure(x, 0, 100, 852).share, 0.4);
    EXPECT_GT(measure(x, 0, 100, 1477).share, 0.4);
    EXPECT_LT(measure(x, 100, 200).power, 1.0);
    EXPECT_GT(measure(x, 200, 300, 941).share, 0.4);

    // Leaving `digits` empty selects the tone, and f2 at 0 keeps it to one frequency, so nearly
    // all its power is at 425 Hz.
    FarSignal tone;
    tone.f1 = 425;
    tone.onMs = 200;
    tone.offMs = 300;
    std::vector<uint8_t> t(8 * 1000);
    EXPECT_TRUE(renderFarSignal(tone, 0, t));
    std::vector<double> y;
    for (uint8_t c : t)
        y.push_back(muLawToLinear(c));
    EXPECT_GT(measure(y, 0, 200, 425).share, 0.99);
    EXPECT_LT(measure(y, 200, 500).power, 1.0);
}
