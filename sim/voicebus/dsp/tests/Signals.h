#pragma once

// Test stimuli computed here, from the telephone standards' frequencies and levels, so that the
// detectors are held against vectors of their own and not against the generator's.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "sim/voicebus/dsp/G711.h"

namespace dsptest {

constexpr double kPeak0 = 22706.0; // 0 dBm0

inline double peakOf(double dbm0)
{
    return kPeak0 * std::pow(10.0, dbm0 / 20.0);
}

struct Piece {
    double f1 = 0, f2 = 0;
    double dbm1 = -10, dbm2 = -10;
    double ms = 0;
};

// Linear samples of pieces in turn; phase runs on across pieces.
class Stimulus {
public:
    Stimulus& tone(double f1, double f2, double ms, double dbm1 = -10, double dbm2 = -10)
    {
        return piece({f1, f2, dbm1, dbm2, ms});
    }
    Stimulus& silence(double ms) { return piece({0, 0, 0, 0, ms}); }
    Stimulus& piece(const Piece& p)
    {
        const size_t n = static_cast<size_t>(std::lround(p.ms * 8.0));
        for (size_t i = 0; i < n; ++i, ++m_t) {
            double v = 0;
            if (p.f1 > 0)
                v += peakOf(p.dbm1) * std::sin(2 * std::numbers::pi * p.f1 * double(m_t) / 8000.0);
            if (p.f2 > 0)
                v += peakOf(p.dbm2) * std::sin(2 * std::numbers::pi * p.f2 * double(m_t) / 8000.0);
            m_linear.push_back(v);
        }
        return *this;
    }
    // Speech-like sound: twelve harmonics of a wandering pitch at like levels under a syllable
    // envelope, `pauseMs` of silence after every `talkMs` (0: no pauses).
    Stimulus& speech(double ms, double talkMs = 0, double pauseMs = 0, double dbm0 = -15)
    {
        const size_t n = static_cast<size_t>(std::lround(ms * 8.0));
        double phase = 0;
        for (size_t i = 0; i < n; ++i, ++m_t) {
            const double t = double(i) / 8000.0;
            const double pitch = 125.0 + 20.0 * std::sin(2 * std::numbers::pi * 0.9 * t);
            phase += 2 * std::numbers::pi * pitch / 8000.0;
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(h * phase + h * h) / std::sqrt(12.0 / 2.0);
            const double syllable = 0.35 + 0.65 * std::abs(std::sin(2 * std::numbers::pi * 2.5 * t));
            double gate = 1.0;
            if (talkMs > 0 && std::fmod(t * 1000.0, talkMs + pauseMs) >= talkMs)
                gate = 0.0;
            m_linear.push_back(v * syllable * gate * peakOf(dbm0) / std::sqrt(2.0));
        }
        return *this;
    }

    std::vector<uint8_t> muLaw() const
    {
        std::vector<uint8_t> out;
        out.reserve(m_linear.size());
        for (double v : m_linear)
            out.push_back(sim::voicebus::dsp::encodeMuLaw(static_cast<int32_t>(std::lround(v))));
        return out;
    }
    const std::vector<double>& linear() const { return m_linear; }

private:
    std::vector<double> m_linear;
    uint64_t m_t = 0;
};

} // namespace dsptest
