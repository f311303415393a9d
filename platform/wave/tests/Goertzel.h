#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace wavetest {

// The amplitude of the `hz` component of `samples` at `rate` (a sine of peak A gives about A).
inline double toneAmplitude(const std::vector<int16_t>& samples, double hz, double rate, size_t from = 0)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    size_t n = 0;
    for (size_t i = from; i < samples.size(); ++i, ++n) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return n ? 2.0 * std::sqrt(std::max(power, 0.0)) / double(n) : 0.0;
}

inline std::vector<int16_t> sine(double hz, double rate, size_t count, double peak)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * M_PI * hz * double(i) / rate)));
    return out;
}

} // namespace wavetest
