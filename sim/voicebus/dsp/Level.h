#pragma once

// Signal levels of the voice boards: 0 dBm0 is a sine of peak 22706 in 16-bit linear.

#include <cmath>

namespace sim::voicebus::dsp {

constexpr double kZeroDbm0Peak = 22706.0;
// The mean power (of 16-bit linear samples) of a 0 dBm0 sine.
constexpr double kZeroDbm0Power = kZeroDbm0Peak * kZeroDbm0Peak / 2.0;

inline double peakOfDbm0(double dbm0)
{
    return kZeroDbm0Peak * std::pow(10.0, dbm0 / 20.0);
}

inline double powerOfDbm0(double dbm0)
{
    return kZeroDbm0Power * std::pow(10.0, dbm0 / 10.0);
}

// Mean power -> dBm0; silence comes out far below any threshold.
inline double dbm0OfPower(double power)
{
    return power > 0 ? 10.0 * std::log10(power / kZeroDbm0Power) : -200.0;
}

} // namespace sim::voicebus::dsp
