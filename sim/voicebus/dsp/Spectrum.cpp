/*
 * Keeps a sliding window of the last two hops and computes its power and, on request, its 161 bins
 * by direct correlation with precomputed cosines and sines. Each push saves the former bins before
 * replacing them, and toneFrequency compares the two sets, so it needs two successive pushes with
 * bins requested. The shares are read from the bin powers and total of the latest push.
 */
#include "sim/voicebus/dsp/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "sim/voicebus/dsp/Level.h"

namespace sim::voicebus::dsp {

namespace {

constexpr unsigned kPoints = 320;
constexpr double kHopSeconds = double(kHop) / 8000.0;

// cos and -sin of 2 pi k n / 320, sample-major so that a frame's bins are accumulated across k.
struct Twiddles {
    std::vector<float> re, im;
    Twiddles() : re(size_t(kFrame) * kBins), im(size_t(kFrame) * kBins)
    {
        for (unsigned n = 0; n < kFrame; ++n)
            for (unsigned k = 0; k < kBins; ++k) {
                const double angle = 2.0 * std::numbers::pi * double((k * n) % kPoints) / kPoints;
                re[size_t(n) * kBins + k] = static_cast<float>(std::cos(angle));
                im[size_t(n) * kBins + k] = static_cast<float>(-std::sin(angle));
            }
    }
};

const Twiddles& twiddles()
{
    static const Twiddles table;
    return table;
}

} // namespace

BinRange binsOf(double lowHz, double highHz)
{
    // For 430 to 450 Hz this gives ceil(17.2) - 1 = 17 and floor(18) + 1 = 19, so bins 17 to 19.
    const double first = std::max(1.0, std::ceil(lowHz / kBinHz) - 1.0);
    const double last = std::min(double(kBins - 2), std::floor(highHz / kBinHz) + 1.0);
    if (last < first)
        return {1, 0};
    return {static_cast<unsigned>(first), static_cast<unsigned>(last)};
}

void Spectrum::reset()
{
    m_window.fill(0);
    m_bins.fill({});
    m_previous.fill({});
    m_power.fill(0);
    m_total = m_meanPower = 0;
    m_peak = 0;
}

void Spectrum::push(std::span<const int16_t> hop, bool bins)
{
    std::memmove(m_window.data(), m_window.data() + kHop, (kFrame - kHop) * sizeof(int16_t));
    // A hop shorter than 80 samples leaves zeros at the end of the window instead of old samples.
    std::fill(m_window.begin() + (kFrame - kHop), m_window.end(), int16_t(0));
    std::copy_n(hop.begin(), std::min<size_t>(hop.size(), kHop), m_window.begin() + (kFrame - kHop));

    m_previous = m_bins;
    double energy = 0;
    for (int16_t x : m_window)
        energy += double(x) * x;
    m_meanPower = energy / kFrame;

    std::array<float, kBins> re{}, im{};
    // Without the transform the bins and their total stay 0, so share returns 0 while levelDbm0
    // still works.
    if (energy > 0 && bins) {
        const Twiddles& t = twiddles();
        for (unsigned n = 0; n < kFrame; ++n) {
            const float x = m_window[n];
            if (x == 0)
                continue;
            const float* cr = &t.re[size_t(n) * kBins];
            const float* ci = &t.im[size_t(n) * kBins];
            for (unsigned k = 0; k < kBins; ++k) {
                re[k] += x * cr[k];
                im[k] += x * ci[k];
            }
        }
    }
    m_total = 0;
    // Starting at 1 keeps m_peak - 1 in range for peakShare, even in a silent frame.
    m_peak = 1;
    for (unsigned k = 0; k < kBins; ++k) {
        m_bins[k] = {re[k], im[k]};
        m_power[k] = re[k] * re[k] + im[k] * im[k];
        // Bins 0 and 160 have no mirror image in the 320-point transform, so they count once.
        m_total += (k == 0 || k == kBins - 1) ? m_power[k] : 2.0 * m_power[k];
        if (k >= 1 && k <= kBins - 2 && m_power[k] > m_power[m_peak])
            m_peak = k;
    }
}

double Spectrum::levelDbm0() const
{
    return dbm0OfPower(m_meanPower);
}

double Spectrum::share(BinRange range) const
{
    if (m_total <= 0 || range.last < range.first)
        return 0;
    double sum = 0;
    for (unsigned k = range.first; k <= range.last; ++k)
        sum += 2.0 * m_power[k];
    return sum / m_total;
}

double Spectrum::peakShare() const
{
    return share({m_peak - 1, m_peak + 1});
}

double Spectrum::toneFrequency(unsigned bin) const
{
    // The phase tells only the fraction of a cycle. For 1010 Hz at bin 40 that is 0.1 of 10.1
    // cycles; coarse is 10, whole becomes 10, and 10.1 / 0.01 s gives 1010 Hz. The result lies
    // within 50 Hz of the bin's frequency.
    const double advance = std::arg(m_bins[bin]) - std::arg(m_previous[bin]); // radians per hop
    double cycles = advance / (2.0 * std::numbers::pi);
    cycles -= std::floor(cycles);
    // The tone lies within a bin or two of `bin`: pick the whole number of cycles per hop that
    // brings the estimate nearest to the bin's frequency.
    const double coarse = bin * kBinHz * kHopSeconds;
    const double whole = std::round(coarse - cycles);
    return (whole + cycles) / kHopSeconds;
}

} // namespace sim::voicebus::dsp
