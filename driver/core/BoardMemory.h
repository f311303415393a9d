#pragma once

// The board memory window and the flash window. Offsets are offsets into the window; callers
// check them against the window length before they come here (the mapped range would drop an
// access outside it anyway, but the driver never relies on that).

#include <cstdint>
#include <span>

#include "platform/kernel/PciBus.h"

namespace driver::core {

class BoardMemory {
public:
    void setWindows(platform::kernel::MappedRange* memory, platform::kernel::MappedRange* flash);

    uint64_t memoryLength() const { return m_memory ? m_memory->size() : 0; }
    uint64_t flashLength() const { return m_flash ? m_flash->size() : 0; }
    bool fits(uint64_t offset, uint64_t length) const { return offset <= memoryLength() && length <= memoryLength() - offset; }

    // Whole words in one block transfer, the remaining one to three bytes one by one.
    void write(uint64_t offset, std::span<const uint8_t> data);
    // Byte by byte: the logic-image region is filled this way.
    void writeBytes(uint64_t offset, std::span<const uint8_t> data);
    void read(uint64_t offset, std::span<uint8_t> out);
    void readFlash(uint64_t offset, std::span<uint8_t> out);
    uint32_t read32(uint64_t offset);

private:
    static void readFrom(platform::kernel::MappedRange* range, uint64_t offset, std::span<uint8_t> out);

    platform::kernel::MappedRange* m_memory = nullptr;
    platform::kernel::MappedRange* m_flash = nullptr;
};

} // namespace driver::core
