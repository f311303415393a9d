#pragma once

// The G.711 mu-law tables of the audio transfer. The expand table gives each mu-law byte's
// linear value on the 14-bit scale (the driver shifts it left by 2 for a 16-bit sample); the
// compress table is indexed by a 16-bit linear sample shifted right by 2, read as an unsigned
// 14-bit number, and gives its mu-law byte. Both are built once, from the encoding rule.

#include <array>
#include <cstddef>
#include <cstdint>

namespace driver::core::mulaw {

constexpr unsigned kExpandEntries = 256;
constexpr unsigned kCompressEntries = 16384;
constexpr unsigned kCompressShift = 2; // 16-bit sample to table index
constexpr uint8_t kSilence = 0x7F;

using ExpandTable = std::array<uint16_t, kExpandEntries>;
using CompressTable = std::array<uint8_t, kCompressEntries>;

const ExpandTable& expandTable();
const CompressTable& compressTable();

// The 16-bit linear sample the record path stores for a mu-law byte.
inline int16_t expand16(uint8_t code)
{
    return static_cast<int16_t>(static_cast<uint16_t>(expandTable()[code] << kCompressShift));
}

// The mu-law byte the play path sends for a 16-bit linear sample.
inline uint8_t compress16(int16_t sample)
{
    return compressTable()[static_cast<uint16_t>(sample) >> kCompressShift];
}

} // namespace driver::core::mulaw
