/*
 * Gives the host byte, word and block access to a board through two kinds of window. The memory
 * window works directly on shared bytes and can log what it does, while the register window passes
 * accesses on to its target. Both check the range before each access: a refused read yields all
 * ones and a refused write does nothing, so callers get no error either way.
 */
#include "sim/board/MemoryWindow.h"

#include <cstring>

#include "platform/base/ByteReader.h"

namespace sim::board {

namespace {
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kWordSize = sizeof(uint32_t);

// The full-width case is separate because shifting a 64-bit value by 64 is undefined. Width 2
// gives (1 << 16) - 1, which is 0xFFFF.
uint64_t widthMask(unsigned width)
{
    return width >= sizeof(uint64_t) ? kAllOnes : (uint64_t(1) << (kBitsPerByte * width)) - 1;
}
} // namespace

MemoryWindow::MemoryWindow(std::shared_ptr<WindowStorage> storage, std::shared_ptr<AccessLog> log,
                           Space space)
    : m_storage(std::move(storage)), m_log(std::move(log)), m_space(space)
{
}

uint64_t MemoryWindow::size() const { return m_storage->bytes.size(); }

bool MemoryWindow::fits(uint64_t offset, uint64_t length) const
{
    // Comparing with the space left, rather than adding offset and length, keeps a huge offset
    // from wrapping round to a small sum.
    return offset <= size() && length <= size() - offset;
}

void MemoryWindow::log(bool write, uint64_t offset, unsigned width, uint32_t value)
{
    // The log is optional and can be switched off. Entries hold 32-bit offsets and values, so
    // anything wider loses its upper bits there.
    if (m_log && m_log->loggingWindows())
        m_log->record({Side::Host, m_space, write, static_cast<uint32_t>(offset),
                       static_cast<uint8_t>(width), value});
}

uint64_t MemoryWindow::read(uint64_t offset, unsigned width)
{
    // Returns before the log call, so refused accesses leave no entry.
    if (!fits(offset, width))
        return widthMask(width);
    uint64_t value = 0;
    // The lowest address supplies the lowest byte: bytes 0x34, 0x12 read with width 2 give 0x1234.
    // write() takes values apart in the same order.
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t(m_storage->bytes[offset + i]) << (kBitsPerByte * i);
    log(false, offset, width, static_cast<uint32_t>(value));
    return value;
}

void MemoryWindow::write(uint64_t offset, unsigned width, uint64_t value)
{
    if (!fits(offset, width))
        return;
    for (unsigned i = 0; i < width; ++i)
        m_storage->bytes[offset + i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
    log(true, offset, width, static_cast<uint32_t>(value));
}

uint8_t MemoryWindow::read8(uint64_t offset) { return static_cast<uint8_t>(read(offset, 1)); }
uint16_t MemoryWindow::read16(uint64_t offset) { return static_cast<uint16_t>(read(offset, 2)); }
uint32_t MemoryWindow::read32(uint64_t offset) { return static_cast<uint32_t>(read(offset, 4)); }
void MemoryWindow::write8(uint64_t offset, uint8_t value) { write(offset, 1, value); }
void MemoryWindow::write16(uint64_t offset, uint16_t value) { write(offset, 2, value); }
void MemoryWindow::write32(uint64_t offset, uint32_t value) { write(offset, 4, value); }

void MemoryWindow::readWords(uint64_t offset, uint32_t* words, size_t count)
{
    // The count is checked first so that the multiplication in the second test cannot wrap.
    if (count > size() / kWordSize || !fits(offset, uint64_t(count) * kWordSize)) {
        std::memset(words, 0xFF, count * kWordSize);
        return;
    }
    // Words are little-endian on the board as on the host.
    std::memcpy(words, m_storage->bytes.data() + offset, count * kWordSize);
    // A block leaves one entry, holding its start and first word. An empty block has no first word
    // to read, so it is not logged.
    if (count)
        log(false, offset, kWordSize, words[0]);
}

void MemoryWindow::writeWords(uint64_t offset, const uint32_t* words, size_t count)
{
    if (count > size() / kWordSize || !fits(offset, uint64_t(count) * kWordSize))
        return;
    std::memcpy(m_storage->bytes.data() + offset, words, count * kWordSize);
    if (count)
        log(true, offset, kWordSize, words[0]);
}

RegisterWindow::RegisterWindow(std::shared_ptr<RegisterTarget> target, uint64_t size)
    : m_target(std::move(target)), m_size(size)
{
}

bool RegisterWindow::fits(uint64_t offset, unsigned width) const
{
    // Registers need natural alignment as well as range: offset 6 is accepted for width 2 but
    // refused for width 4. The width must not be zero because it is the divisor.
    return offset % width == 0 && offset <= m_size && width <= m_size - offset;
}

uint8_t RegisterWindow::read8(uint64_t offset)
{
    return fits(offset, 1) ? static_cast<uint8_t>(m_target->hostRead(static_cast<unsigned>(offset), 1))
                           : static_cast<uint8_t>(widthMask(1));
}

uint16_t RegisterWindow::read16(uint64_t offset)
{
    return fits(offset, 2) ? static_cast<uint16_t>(m_target->hostRead(static_cast<unsigned>(offset), 2))
                           : static_cast<uint16_t>(widthMask(2));
}

uint32_t RegisterWindow::read32(uint64_t offset)
{
    return fits(offset, 4) ? m_target->hostRead(static_cast<unsigned>(offset), 4)
                           : static_cast<uint32_t>(widthMask(4));
}

void RegisterWindow::write8(uint64_t offset, uint8_t value)
{
    if (fits(offset, 1))
        m_target->hostWrite(static_cast<unsigned>(offset), 1, value);
}

void RegisterWindow::write16(uint64_t offset, uint16_t value)
{
    if (fits(offset, 2))
        m_target->hostWrite(static_cast<unsigned>(offset), 2, value);
}

void RegisterWindow::write32(uint64_t offset, uint32_t value)
{
    if (fits(offset, 4))
        m_target->hostWrite(static_cast<unsigned>(offset), 4, value);
}

void RegisterWindow::readWords(uint64_t offset, uint32_t* words, size_t count)
{
    // The count test comes first so that the subtraction cannot go below zero. With a size of 16
    // and three words, the highest offset accepted is 4.
    if (count > m_size / kWordSize || offset > m_size - count * kWordSize) {
        std::memset(words, 0xFF, count * kWordSize);
        return;
    }
    // Each word goes through read32(), so the target sees separate accesses in rising order. A
    // misaligned block that is in range passes the test above, but every word then reads as all
    // ones.
    for (size_t i = 0; i < count; ++i)
        words[i] = read32(offset + i * kWordSize);
}

void RegisterWindow::writeWords(uint64_t offset, const uint32_t* words, size_t count)
{
    // The whole block is checked before the first write, so one that runs past the end reaches no
    // register at all.
    if (count > m_size / kWordSize || offset > m_size - count * kWordSize)
        return;
    for (size_t i = 0; i < count; ++i)
        write32(offset + i * kWordSize, words[i]);
}

} // namespace sim::board
