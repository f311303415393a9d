/*
 * Builds a list of tone and silence segments and renders it sample by sample as sums of sines.
 * Starting digits or a tone replaces the whole list, so anything still playing is cut off. The
 * list is held backwards so that finishing a segment is a pop from the end, and m_index restarts
 * with each segment, which makes each tone begin at phase 0.
 */
#include "sim/voicebus/dsp/Generator.h"

#include <cctype>
#include <cmath>
#include <numbers>

#include "sim/voicebus/dsp/Dtmf.h"
#include "sim/voicebus/dsp/G711.h"
#include "sim/voicebus/dsp/Level.h"

namespace sim::voicebus::dsp {

std::optional<DtmfPair> dtmfPairOf(char key)
{
    // toupper needs a value in unsigned char range; a negative char would be undefined.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    for (size_t row = 0; row < kDtmfRows.size(); ++row)
        for (size_t column = 0; column < kDtmfColumns.size(); ++column)
            if (kDtmfKeys[row][column] == upper)
                return DtmfPair{kDtmfRows[row], kDtmfColumns[column]};
    return std::nullopt;
}

bool Generator::playable(std::string_view digits)
{
    for (char c : digits)
        if (c != ',' && !dtmfPairOf(c))
            return false;
    return true;
}

void Generator::startDigits(std::string_view digits, unsigned onUnits, unsigned gapUnits)
{
    std::vector<Segment> forward;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For "1,2" with 10 units on and a gap of 5 the lengths are 800, 400, 8000, 400 and 800
        // samples: a pause has the gap on both sides too.
        if (i > 0 && gapUnits)
            forward.push_back({0, 0, 0, 0, int64_t(gapUnits) * kSamplesPerUnit});
        if (digits[i] == ',') {
            forward.push_back({0, 0, 0, 0, int64_t(kPauseUnits) * kSamplesPerUnit});
            continue;
        }
        const auto pair = dtmfPairOf(digits[i]);
        if (!pair)
            continue;
        forward.push_back({pair->row, pair->column, peakOfDbm0(kDtmfRowDbm0), peakOfDbm0(kDtmfColumnDbm0),
                           int64_t(onUnits) * kSamplesPerUnit});
    }
    m_segments.assign(forward.rbegin(), forward.rend());
    m_index = 0;
}

void Generator::startTone(const ToneSpec& tone)
{
    m_segments.clear();
    // Any negative length becomes -1, which the end checks in render treat as endless.
    const int64_t samples = tone.units < 0 ? -1 : int64_t(tone.units) * kSamplesPerUnit;
    m_segments.push_back({tone.f1, tone.f2, peakOfDbm0(tone.a1Dbm0), tone.f2 > 0 ? peakOfDbm0(tone.a2Dbm0) : 0.0,
                          samples});
    m_index = 0;
}

bool Generator::render(std::span<int32_t> mix)
{
    // An idle generator returns false, so the end is signalled once, by the call that reaches it.
    if (m_segments.empty())
        return false;
    constexpr double kStep = 2.0 * std::numbers::pi / kSampleRate;
    for (int32_t& out : mix) {
        // Zero-length segments (a digit length of 0) are skipped without a sample.
        while (!m_segments.empty() && m_segments.back().samples >= 0 && m_index >= m_segments.back().samples) {
            m_segments.pop_back();
            m_index = 0;
        }
        if (m_segments.empty())
            return true;
        const Segment& s = m_segments.back();
        const double t = static_cast<double>(m_index);
        double value = 0;
        if (s.f1 > 0)
            value += s.peak1 * std::sin(kStep * s.f1 * t);
        if (s.f2 > 0)
            value += s.peak2 * std::sin(kStep * s.f2 * t);
        out += static_cast<int32_t>(std::lround(value));
        ++m_index;
    }
    // A segment that ends exactly with the buffer is dropped here, so the end is reported in this
    // call and not in the next.
    while (!m_segments.empty() && m_segments.back().samples >= 0 && m_index >= m_segments.back().samples) {
        m_segments.pop_back();
        m_index = 0;
    }
    return m_segments.empty();
}

} // namespace sim::voicebus::dsp
