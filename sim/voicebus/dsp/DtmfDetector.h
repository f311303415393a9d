#pragma once

// DTMF detection on a voice channel's received samples: Goertzel blocks of 102 samples. A block
// holds a key when its strongest row and column bins are each at least -30 dBm0, their twist
// (column over row) is within -8..+4 dB, each is 8 dB over the other bins of its group, and the
// pair carries at least 80% of the block's energy. A key is reported once after the minimum
// digit length, and a further key only after the minimum gap.
//
// Lengths are counted in whole blocks: a block that the key only partly fills may or may not hold
// it (the pair's share falls with the fill), so a key's run is measured up to two blocks short
// and a gap up to one block short or two long; the comparisons allow for the short side.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sim::voicebus::dsp {

constexpr unsigned kDtmfBlock = 102;
constexpr double kDtmfMinimumDbm0 = -30.0;
constexpr double kDtmfMaxReverseTwistDb = -8.0; // column below row
constexpr double kDtmfMaxForwardTwistDb = 4.0;  // column above row
constexpr double kDtmfGroupMarginDb = 8.0;
constexpr double kDtmfPairShare = 0.80;

class DtmfDetector {
public:
    // Minimum digit length and gap in 10 ms units; 0 counts 2.
    void setMinimums(unsigned digitUnits, unsigned gapUnits);
    void reset();

    // Feeds samples (16-bit linear); calls `report(key)` for each key detected.
    template <typename Report>
    void feed(std::span<const int16_t> samples, Report&& report)
    {
        for (int16_t s : samples) {
            m_block[m_fill++] = s;
            if (m_fill == kDtmfBlock) {
                m_fill = 0;
                if (auto key = blockEnded())
                    report(*key);
            }
        }
    }

    // The key a block of samples holds, by the block rules alone.
    static std::optional<char> classify(std::span<const int16_t, kDtmfBlock> block);

private:
    std::optional<char> blockEnded();

    std::array<int16_t, kDtmfBlock> m_block{};
    unsigned m_fill = 0;
    unsigned m_minDigitSamples = 4 * 80;
    unsigned m_minGapSamples = 4 * 80;
    std::optional<char> m_current; // the key of the present run
    unsigned m_runBlocks = 0;
    unsigned m_gapBlocks = 0;
    bool m_reported = false; // the present run was reported
    bool m_armed = true;     // the gap since the last report was long enough
};

} // namespace sim::voicebus::dsp
