#pragma once

// The voice boards' frame analysis: every 10 ms a frame of the last 20 ms (160 samples) is taken
// into bins of 25 Hz (the frame zero-padded to 320 points), 0 to 4000 Hz. Tone templates, the
// silence detector and call-progress analysis all read the same frame.

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace sim::voicebus::dsp {

constexpr unsigned kHop = 80;     // samples a frame advances: one bus tick, one time unit
constexpr unsigned kFrame = 160;
constexpr unsigned kBins = 161;   // 0 .. 4000 Hz
constexpr double kBinHz = 25.0;

struct BinRange {
    unsigned first = 1;
    unsigned last = 0; // empty when last < first
};

// The bins of [low, high] Hz widened by one bin each side, within 1 .. kBins - 2.
BinRange binsOf(double lowHz, double highHz);

class Spectrum {
public:
    // Takes the next 80 samples and analyses the frame that now ends with them; without `bins`
    // only its power (a channel with no template and no analysis needs no more).
    void push(std::span<const int16_t> hop, bool bins = true);
    void reset();

    // Mean power of the frame's samples, and its level.
    double meanPower() const { return m_meanPower; }
    double levelDbm0() const;
    // The share of the frame's energy in a range of bins (0 .. 1).
    double share(BinRange range) const;
    // The share of the strongest bin and its neighbours, and that bin.
    unsigned peakBin() const { return m_peak; }
    double peakShare() const;
    // The frequency of a steady tone at `bin`, from its phase advance since the last frame (Hz);
    // meaningful when both frames held the tone.
    double toneFrequency(unsigned bin) const;

private:
    std::array<int16_t, kFrame> m_window{};
    std::array<std::complex<float>, kBins> m_bins{}, m_previous{};
    std::array<float, kBins> m_power{};
    double m_total = 0;     // sum of bin powers with their mirror images
    double m_meanPower = 0;
    unsigned m_peak = 0;
};

} // namespace sim::voicebus::dsp
