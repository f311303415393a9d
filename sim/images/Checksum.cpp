#include "sim/images/Checksum.h"

#include <array>

namespace sim::images {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr unsigned kBitsPerByte = 8;
constexpr size_t kTableSize = 256;

constexpr std::array<uint32_t, kTableSize> makeTable()
{
    std::array<uint32_t, kTableSize> table{};
    for (uint32_t i = 0; i < kTableSize; ++i) {
        uint32_t value = i;
        for (unsigned bit = 0; bit < kBitsPerByte; ++bit)
            value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, kTableSize> kTable = makeTable();

} // namespace

uint32_t checksum32(std::span<const uint8_t> bytes, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (uint8_t byte : bytes)
        crc = kTable[(crc ^ byte) & 0xFFu] ^ (crc >> kBitsPerByte);
    return ~crc;
}

} // namespace sim::images
