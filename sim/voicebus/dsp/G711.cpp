/*
 * Converts between linear samples and mu-law bytes, encoding by arithmetic and decoding through a
 * table of 256 values built at compile time.
 */
#include "sim/voicebus/dsp/G711.h"

#include <algorithm>
#include <array>

namespace sim::voicebus::dsp {

namespace {

constexpr int kBias = 0x84;
constexpr int kClip = 32635;
constexpr int kSign = 0x80;

constexpr std::array<int16_t, 256> buildDecodeTable()
{
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const int inverted = ~code & 0xFF;
        const int exponent = (inverted >> 4) & 0x07;
        const int mantissa = inverted & 0x0F;
        // Code 0x00 inverts to 0xFF: (120 + 132) << 7 is 32256, less 132 gives 32124, and the sign
        // bit makes it -32124.
        const int magnitude = (((mantissa << 3) + kBias) << exponent) - kBias;
        table[code] = static_cast<int16_t>((inverted & kSign) ? -magnitude : magnitude);
    }
    return table;
}

constexpr std::array<int16_t, 256> kDecode = buildDecodeTable();

} // namespace

uint8_t encodeMuLaw(int32_t linear)
{
    const int sign = linear < 0 ? kSign : 0;
    // 64 bits hold the negation of the lowest int32_t.
    const int64_t absolute = linear < 0 ? -int64_t(linear) : int64_t(linear);
    // The sum stays within 32767. For 1000 it is 1132, whose top bit 10 gives exponent 3, mantissa
    // 1 and code 0xCE.
    const int magnitude = static_cast<int>(std::min<int64_t>(absolute, kClip)) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t decodeMuLaw(uint8_t code)
{
    return kDecode[code];
}

} // namespace sim::voicebus::dsp
