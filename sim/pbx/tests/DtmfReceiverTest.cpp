/*
 * Feeds synthetic mu-law audio to a fresh DtmfReceiver and compares the keys it reports with those
 * expected. Keyed builds the audio from key presses and pauses, and heard collects the receiver's
 * callbacks into a string. The cases cover the sixteen keys, a press too quiet, too short or
 * joined to another, and speech.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sim/pbx/DtmfReceiver.h"
#include "sim/pbx/VoiceSignal.h"

using sim::pbx::DtmfReceiver;

namespace {

// Keys from the keypad's standard frequencies, computed here.
struct Keyed {
    std::vector<uint8_t> samples;
    void key(double row, double column, double ms, double dbm0 = -10)
    {
        // Peak of each of the two frequencies: about 7180 at -10, 718 at -30. Above roughly -3
        // their sum could exceed int16_t.
        const double peak = 22706.0 * std::pow(10.0, dbm0 / 20.0);
        for (int i = 0; i < int(ms * 8); ++i, ++t) {
            const double v = peak * (std::sin(2 * std::numbers::pi * row * t / 8000.0)
                                     + std::sin(2 * std::numbers::pi * column * t / 8000.0));
            samples.push_back(sim::pbx::linearToMuLaw(int16_t(std::lround(v))));
        }
    }
    void pause(double ms) { samples.insert(samples.end(), size_t(ms * 8), sim::pbx::kMuLawSilence); t += uint64_t(ms * 8); }
    // Advanced by key and pause alike, so it equals samples.size() and the sines keep one time
    // base.
    uint64_t t = 0;
};

std::string heard(const Keyed& k)
{
    DtmfReceiver receiver;
    std::string out;
    receiver.feed(k.samples, [&](char key) { out += key; });
    return out;
}

} // namespace

TEST(PbxDtmfReceiver, KeysAtTheFarPartysPaceAndTheLimits)
{
    const double rows[] = {697, 770, 852, 941};
    const double columns[] = {1209, 1336, 1477, 1633};
    const char* keys[] = {"123A", "456B", "789C", "*0#D"};
    Keyed all;
    std::string expected;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            all.key(rows[r], columns[c], 100);
            all.pause(100);
            expected += keys[r][c];
        }
    EXPECT_EQ(heard(all), expected);

    Keyed quiet;
    quiet.key(852, 1477, 100, -30);
    quiet.pause(100);
    EXPECT_EQ(heard(quiet), "");
    Keyed shortKey;
    shortKey.key(852, 1477, 30);
    shortKey.pause(100);
    EXPECT_EQ(heard(shortKey), "");
    Keyed joined; // one key straight after another is no second key
    joined.key(852, 1477, 100);
    joined.key(697, 1209, 100);
    joined.pause(100);
    EXPECT_EQ(heard(joined), "9");
}

TEST(PbxDtmfReceiver, TheFarPartysVoiceIsNoKey)
{
    // Thirty seconds span almost nineteen cycles of talk and pause, so the voice's onsets are
    // tried too.
    std::vector<uint8_t> voice(8000 * 30);
    sim::pbx::renderSignal(sim::pbx::northAmericanTones(), sim::pbx::Signal::Voice, 0, voice);
    DtmfReceiver receiver;
    std::string out;
    receiver.feed(voice, [&](char key) { out += key; });
    EXPECT_EQ(out, "");
}
