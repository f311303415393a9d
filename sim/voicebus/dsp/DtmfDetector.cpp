/*
 * Classifies blocks of samples by their Goertzel powers and turns the verdicts into key reports.
 * Every 102nd sample fed makes blockEnded call classify and advance either the run of one key or
 * the gap of keyless blocks. A report needs both a long enough run and the armed flag, which a
 * report clears and a long enough gap sets again. The counters and a partly filled block carry
 * over between calls of feed until reset, which keeps the configured minimums.
 */
#include "sim/voicebus/dsp/DtmfDetector.h"

#include <cmath>
#include <numbers>

#include "sim/voicebus/dsp/Dtmf.h"
#include "sim/voicebus/dsp/Level.h"

namespace sim::voicebus::dsp {

namespace {

constexpr unsigned kSamplesPerUnit = 80;
constexpr unsigned kZeroCounts = 2;
constexpr unsigned kEdgeBlocks = 2; // blocks a key's run may lose at its edges (a gap: one)

// The mean power of the block's component at `hz` (a sine of peak A gives A^2 / 2).
double goertzelPower(std::span<const int16_t, kDtmfBlock> block, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 8000.0);
    double s1 = 0, s2 = 0;
    for (int16_t x : block) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A sine of peak A on the bin gives a value near (A * 102 / 2)^2, so doubling it and dividing
    // by 102^2 leaves A^2 / 2, the scale of powerOfDbm0.
    const double magnitude2 = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * magnitude2 / (double(kDtmfBlock) * kDtmfBlock);
}

struct Strongest {
    size_t index = 0;
    double power = 0;
    bool clear = false; // the margin over the group's other bins holds
};

template <size_t N>
Strongest strongestOf(const std::array<double, N>& powers)
{
    Strongest best;
    for (size_t i = 0; i < N; ++i)
        if (powers[i] > best.power)
            best = {i, powers[i], false};
    // 8 dB is a power ratio of about 6.3, so a second bin with a fifth of the best power already
    // spoils the group.
    const double margin = std::pow(10.0, kDtmfGroupMarginDb / 10.0);
    best.clear = best.power > 0;
    for (size_t i = 0; i < N; ++i)
        if (i != best.index && powers[i] * margin > best.power)
            best.clear = false;
    return best;
}

} // namespace

void DtmfDetector::setMinimums(unsigned digitUnits, unsigned gapUnits)
{
    m_minDigitSamples = (digitUnits ? digitUnits : kZeroCounts) * kSamplesPerUnit;
    m_minGapSamples = (gapUnits ? gapUnits : kZeroCounts) * kSamplesPerUnit;
}

void DtmfDetector::reset()
{
    m_fill = 0;
    m_current.reset();
    m_runBlocks = m_gapBlocks = 0;
    m_reported = false;
    m_armed = true;
}

std::optional<char> DtmfDetector::classify(std::span<const int16_t, kDtmfBlock> block)
{
    double energy = 0;
    for (int16_t x : block)
        energy += double(x) * x;
    const double meanPower = energy / kDtmfBlock;
    if (meanPower <= 0)
        return std::nullopt;
    std::array<double, 4> rows{}, columns{};
    for (size_t i = 0; i < 4; ++i) {
        rows[i] = goertzelPower(block, kDtmfRows[i]);
        columns[i] = goertzelPower(block, kDtmfColumns[i]);
    }
    const Strongest row = strongestOf(rows);
    const Strongest column = strongestOf(columns);
    if (!row.clear || !column.clear)
        return std::nullopt;
    const double minimum = powerOfDbm0(kDtmfMinimumDbm0);
    if (row.power < minimum || column.power < minimum)
        return std::nullopt;
    // A clear bin has power above 0, so the ratio and its logarithm are defined.
    const double twist = 10.0 * std::log10(column.power / row.power);
    if (twist < kDtmfMaxReverseTwistDb || twist > kDtmfMaxForwardTwistDb)
        return std::nullopt;
    if (row.power + column.power < kDtmfPairShare * meanPower)
        return std::nullopt;
    return kDtmfKeys[row.index][column.index];
}

std::optional<char> DtmfDetector::blockEnded()
{
    const std::optional<char> key = classify(std::span<const int16_t, kDtmfBlock>(m_block));
    if (!key) {
        if (m_current) {
            m_current.reset();
            m_gapBlocks = 0;
        }
        ++m_gapBlocks;
        // With the default 320 samples the third keyless block arms: (3 + 1) * 102 = 408, while
        // two blocks give 306.
        if ((m_gapBlocks + 1) * kDtmfBlock >= m_minGapSamples)
            m_armed = true;
        return std::nullopt;
    }
    if (key != m_current) {
        // A key that follows another without a gap starts a run of its own, which is reported
        // only when the gap before the last report was long enough.
        m_current = key;
        m_runBlocks = 0;
        m_reported = false;
    }
    ++m_runBlocks;
    // With 320 samples a key is reported in its second block, (2 + 2) * 102 = 408. A long enough
    // run that is not armed stays unreported, since only keyless blocks or reset can arm.
    if (!m_reported && m_armed && (m_runBlocks + kEdgeBlocks) * kDtmfBlock >= m_minDigitSamples) {
        m_reported = true;
        m_armed = false;
        return key;
    }
    return std::nullopt;
}

} // namespace sim::voicebus::dsp
