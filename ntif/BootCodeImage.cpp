/*
 * Checks a boot code file by recomputing the CRC-32 of its code, a byte at a time through a table
 * built at compile time, and comparing it with the trailer.
 */
#include "ntif/BootCodeImage.h"

#include <array>

#include "platform/base/ByteReader.h"

namespace ntif {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr unsigned kBitsPerByte = 8;
constexpr size_t kTableSize = 256;

// Entry n is what eight single-bit steps make of n: 128 shifts down to 1 in seven steps, and the
// eighth gives 0xEDB88320.
constexpr std::array<uint32_t, kTableSize> makeTable()
{
    std::array<uint32_t, kTableSize> table{};
    for (uint32_t n = 0; n < kTableSize; ++n) {
        uint32_t value = n;
        for (unsigned bit = 0; bit < kBitsPerByte; ++bit)
            value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        table[n] = value;
    }
    return table;
}

constexpr std::array<uint32_t, kTableSize> kTable = makeTable();

} // namespace

uint32_t bootCodeChecksum(std::span<const uint8_t> bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes)
        crc = kTable[(crc ^ byte) & 0xFFu] ^ (crc >> kBitsPerByte);
    return crc ^ 0xFFFFFFFFu;
}

bool bootCodeIntact(std::span<const uint8_t> image)
{
    // The lower bound must come before the subtraction, which would wrap below 8 bytes. Exactly 8
    // leaves empty code, whose checksum is 0.
    if (image.size() < kBootCodeTrailerBytes || image.size() > kMaxBootCodeBytes)
        return false;
    const size_t codeBytes = image.size() - kBootCodeTrailerBytes;
    platform::base::ByteReader trailer(image.subspan(codeBytes));
    const uint32_t magic = trailer.u32();
    const uint32_t checksum = trailer.u32();
    return magic == kBootCodeTrailerMagic && checksum == bootCodeChecksum(image.first(codeBytes));
}

} // namespace ntif
