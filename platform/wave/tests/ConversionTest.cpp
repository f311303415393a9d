/*
 * Checks the G.711 conversions, the resampler to 8000 samples a second and the saturating mixer by
 * their numbers alone, with no device opened. A tone starts as mono samples from wavetest::sine,
 * is packed by resample() into the bytes of the format under test and goes through a Resampler.
 * wavetest::toneAmplitude or an RMS then measures what came out against the peak that went in.
 */
#include "Goertzel.h"

#include "platform/wave/G711.h"
#include "platform/wave/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::wave;

TEST(G711Test, CodesRoundTripAndTheLineTerminalRange)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        const uint8_t c = static_cast<uint8_t>(code);
        const uint8_t mu = g711::linearToMuLaw(g711::muLawToLinear(c));
        // µ-law has two zeros (0x7F and 0xFF); both come back as 0xFF.
        EXPECT_EQ(mu, c == 0x7F ? 0xFF : c) << code;
        EXPECT_EQ(g711::linearToALaw(g711::aLawToLinear(c)), c) << code;
    }
    // Expanded and shifted by two, as the line-terminal monitor plays them.
    EXPECT_EQ(g711::muLawToLinear(0x00) >> 2, -8031);
    EXPECT_EQ(g711::muLawToLinear(0x80) >> 2, 8031);
    EXPECT_EQ(g711::muLawToLinear(0x7F), 0);
    EXPECT_EQ(g711::muLawToLinear(0xFF), 0);
    // Encoding is monotonic and saturates.
    EXPECT_EQ(g711::linearToMuLaw(32767), 0x80);
    EXPECT_EQ(g711::linearToMuLaw(-32768), 0x00);
    EXPECT_EQ(g711::aLawToLinear(g711::linearToALaw(1000)) / 100, 10);
}

namespace {

std::vector<int16_t> resample(const WaveFormat& format, const std::vector<int16_t>& mono)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : mono) {
        for (int ch = 0; ch < format.channels; ++ch) {
            if (format.bitsPerSample == 8) {
                // Unsigned 8-bit with silence at 128: 16000 >> 8 is 62, stored as 190.
                bytes.push_back(static_cast<uint8_t>((s >> 8) + 128));
            } else {
                bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            }
        }
    }
    Resampler r(format);
    std::vector<int16_t> out;
    // Uneven pieces: a frame split across pushes must not matter.
    size_t at = 0, piece = 7;
    while (at < bytes.size()) {
        const size_t n = std::min(piece, bytes.size() - at);
        r.push(bytes.data() + at, n, out);
        at += n;
        // Sizes run 7, 22, 67, 202, 607, 825 and on; the + 1 keeps a piece from being 0, which
        // would loop for ever.
        piece = piece * 3 % 997 + 1;
    }
    return out;
}

} // namespace

TEST(ResamplerTest, KeepsTheBandAndStopsWhatWouldAlias)
{
    struct Case {
        uint32_t rate;
        uint16_t bits;
        uint16_t channels;
    } cases[] = {{11025, 16, 1}, {22050, 16, 1}, {44100, 16, 2}, {11025, 8, 1}, {8000, 16, 1}};
    for (const Case& c : cases) {
        const WaveFormat format = pcmFormat(c.rate, c.bits, c.channels);
        ASSERT_TRUE(Resampler::accepts(format));
        const double peak = 16000.0;
        const auto tone = resample(format, wavetest::sine(1000.0, c.rate, c.rate, peak));
        // One second in, about 8000 samples out.
        EXPECT_NEAR(double(tone.size()), 8000.0, 200.0) << c.rate;
        // The first 400 samples (50 ms) are left out so the filter's start does not count; 0.5 dB
        // allows about 15105 to 16948 for a peak of 16000.
        const double level = wavetest::toneAmplitude(tone, 1000.0, 8000.0, 400);
        EXPECT_NEAR(20.0 * std::log10(level / peak), 0.0, 0.5) << c.rate << " Hz, " << c.bits << " bits";
        // 8-bit samples carry their own quantisation noise near -40 dB; the filter is judged on 16.
        if (c.rate == 8000 || c.bits == 8)
            continue;
        const auto high = resample(format, wavetest::sine(3900.0, c.rate, c.rate, peak));
        double energy = 0.0;
        for (size_t i = 400; i < high.size(); ++i)
            energy += double(high[i]) * high[i];
        const double rms = std::sqrt(energy / double(high.size() - 400));
        // The 3900 Hz tone must come out 40 dB down, an RMS below about 113 against 11314 going
        // in; 1e-12 keeps log10 away from 0 for pure silence.
        EXPECT_LT(20.0 * std::log10(rms / (peak / std::sqrt(2.0)) + 1e-12), -40.0) << c.rate << " Hz, " << c.bits << " bits";
    }
    EXPECT_TRUE(Resampler::accepts(companded(kFormatMuLaw)));
    EXPECT_FALSE(Resampler::accepts(companded(kFormatMuLaw, 11025)));
    EXPECT_FALSE(Resampler::accepts(pcmFormat(16000, 16)));
}

TEST(ResamplerTest, MixSaturates)
{
    // 30000 + 10000 is 40000, past the int16_t range, so it stops at 32767; the third pair shows
    // that a plain sum is left alone.
    int16_t into[3] = {30000, -30000, 5};
    const int16_t from[3] = {10000, -10000, -7};
    mixSaturating(into, from, 3);
    EXPECT_EQ(into[0], 32767);
    EXPECT_EQ(into[1], -32768);
    EXPECT_EQ(into[2], -2);
}
