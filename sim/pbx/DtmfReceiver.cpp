#include "sim/pbx/DtmfReceiver.h"

#include <cmath>
#include <numbers>

#include "sim/pbx/VoiceSignal.h"

namespace sim::pbx {

namespace {

constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColumnHz[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][4] = {{'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};
constexpr double kReferencePeak = 22706.0;
constexpr double kMinimumDbm0 = -25.0;
constexpr double kGroupMarginDb = 6.0;
constexpr double kTwistDb = 8.0;
constexpr double kPairShare = 0.70;

// The mean power of the block's component at `hz`.
double filterPower(const std::array<double, DtmfReceiver::kBlock>& x, double hz)
{
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kSampleRate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    constexpr double n = DtmfReceiver::kBlock;
    return 2.0 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

// The strongest of a group, when it stands clear of the others.
std::optional<std::pair<int, double>> clearest(const double (&powers)[4])
{
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (powers[i] > powers[best])
            best = i;
    const double margin = std::pow(10.0, kGroupMarginDb / 10.0);
    for (int i = 0; i < 4; ++i)
        if (i != best && powers[i] * margin > powers[best])
            return std::nullopt;
    return std::make_pair(best, powers[best]);
}

} // namespace

std::optional<char> DtmfReceiver::keyOf(std::span<const uint8_t, kBlock> block)
{
    std::array<double, kBlock> x{};
    double energy = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        x[i] = muLawToLinear(block[i]);
        energy += x[i] * x[i];
    }
    if (energy <= 0)
        return std::nullopt;
    double rows[4], columns[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = filterPower(x, kRowHz[i]);
        columns[i] = filterPower(x, kColumnHz[i]);
    }
    const auto row = clearest(rows);
    const auto column = clearest(columns);
    if (!row || !column)
        return std::nullopt;
    const double minimum = kReferencePeak * kReferencePeak / 2.0 * std::pow(10.0, kMinimumDbm0 / 10.0);
    if (row->second < minimum || column->second < minimum)
        return std::nullopt;
    if (std::abs(10.0 * std::log10(column->second / row->second)) > kTwistDb)
        return std::nullopt;
    if (row->second + column->second < kPairShare * energy / kBlock)
        return std::nullopt;
    return kKeys[row->first][column->first];
}

std::optional<char> DtmfReceiver::blockDone()
{
    const std::optional<char> key = keyOf(std::span<const uint8_t, kBlock>(m_block));
    std::optional<char> heard;
    if (key && key == m_last && !m_counted) {
        heard = key;
        m_counted = true;
    } else if (key != m_last) {
        m_counted = false;
    }
    // A change straight from one key to another is not a new key: a block without any must
    // come between.
    if (key && m_last && key != m_last)
        m_counted = true;
    m_last = key;
    return heard;
}

} // namespace sim::pbx
