#pragma once

// The PBX's DTMF receiver on a station's upstream (what the set's voice path sends it): blocks of
// 205 samples, eight Goertzel filters at the keypad's frequencies. A block holds a key when its
// strongest row and column filters are each at least -25 dBm0 (0 dBm0: a sine of peak 22706),
// 6 dB above the rest of their group, within 8 dB of each other, and the pair carries 70% of the
// block's energy. A key counts once it held two blocks in a row, and the next one only after a
// block without any.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sim::pbx {

class DtmfReceiver {
public:
    static constexpr unsigned kBlock = 205;

    // Takes mu-law samples; calls `heard(key)` ('0'-'9', '*', '#', 'A'-'D') per key.
    template <typename Heard>
    void feed(std::span<const uint8_t> samples, Heard&& heard)
    {
        for (uint8_t code : samples) {
            m_block[m_fill++] = code;
            if (m_fill == kBlock) {
                m_fill = 0;
                if (auto key = blockDone())
                    heard(*key);
            }
        }
    }

    // The key of one block of mu-law samples, by the block rules alone.
    static std::optional<char> keyOf(std::span<const uint8_t, kBlock> block);

private:
    std::optional<char> blockDone();

    std::array<uint8_t, kBlock> m_block{};
    unsigned m_fill = 0;
    std::optional<char> m_last; // the key of the last block
    bool m_counted = false;     // the run of m_last was reported
};

} // namespace sim::pbx
