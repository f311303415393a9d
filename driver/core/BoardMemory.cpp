/*
 * Copies bytes between caller buffers and two mapped windows, using 32-bit words for the bulk and
 * single bytes for the tail. Words are built and split by shifts, so buffer bytes keep their order
 * on any host. A window that is not set ignores writes and reads as zeros.
 */
#include "driver/core/BoardMemory.h"

#include <algorithm>
#include <vector>

namespace driver::core {

namespace {
constexpr size_t kWordSize = sizeof(uint32_t);
constexpr unsigned kBitsPerByte = 8;

// The lowest address gives the lowest bits: 01 02 03 04 becomes 0x04030201. Working by bytes also
// means the source needs no alignment.
uint32_t wordAt(const uint8_t* bytes)
{
    uint32_t word = 0;
    for (size_t i = 0; i < kWordSize; ++i)
        word |= uint32_t{bytes[i]} << (kBitsPerByte * i);
    return word;
}
} // namespace

// The ranges are borrowed, not owned: they must outlive their use here or be replaced, with null
// for a closed window.
void BoardMemory::setWindows(platform::kernel::MappedRange* memory, platform::kernel::MappedRange* flash)
{
    m_memory = memory;
    m_flash = flash;
}

void BoardMemory::write(uint64_t offset, std::span<const uint8_t> data)
{
    if (!m_memory)
        return;
    const size_t words = data.size() / kWordSize;
    if (words) {
        std::vector<uint32_t> block(words);
        for (size_t i = 0; i < words; ++i)
            block[i] = wordAt(data.data() + i * kWordSize);
        m_memory->writeWords(offset, block.data(), words);
    }
    // For 10 bytes, two words cover offsets 0 to 7 and this loop writes bytes 8 and 9.
    for (size_t i = words * kWordSize; i < data.size(); ++i)
        m_memory->write8(offset + i, data[i]);
}

void BoardMemory::writeBytes(uint64_t offset, std::span<const uint8_t> data)
{
    if (!m_memory)
        return;
    for (size_t i = 0; i < data.size(); ++i)
        m_memory->write8(offset + i, data[i]);
}

void BoardMemory::readFrom(platform::kernel::MappedRange* range, uint64_t offset, std::span<uint8_t> out)
{
    // The output is filled even without a window, so callers never see stale buffer contents.
    if (!range) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    const size_t words = out.size() / kWordSize;
    if (words) {
        std::vector<uint32_t> block(words);
        range->readWords(offset, block.data(), words);
        for (size_t i = 0; i < words; ++i)
            for (size_t b = 0; b < kWordSize; ++b)
                out[i * kWordSize + b] = static_cast<uint8_t>(block[i] >> (kBitsPerByte * b));
    }
    for (size_t i = words * kWordSize; i < out.size(); ++i)
        out[i] = range->read8(offset + i);
}

void BoardMemory::read(uint64_t offset, std::span<uint8_t> out) { readFrom(m_memory, offset, out); }

void BoardMemory::readFlash(uint64_t offset, std::span<uint8_t> out) { readFrom(m_flash, offset, out); }

uint32_t BoardMemory::read32(uint64_t offset) { return m_memory ? m_memory->read32(offset) : 0; }

} // namespace driver::core
