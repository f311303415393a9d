#pragma once

// The host's mappings of a board: a memory window (board memory, flash) is plain shared memory
// accessed without any lock, so that the thread sanitizer reports a host and a board touching
// the same bytes without the mailbox and doorbell accesses ordering them; the register range
// forwards each access to the board's register file.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/kernel/PciBus.h"
#include "sim/board/AccessLog.h"

namespace sim::board {

// Storage of a window, shared by the board and every mapping of it.
struct WindowStorage {
    explicit WindowStorage(size_t size) : bytes(size) {}
    std::vector<uint8_t> bytes;
};

class MemoryWindow final : public platform::kernel::MappedRange {
public:
    MemoryWindow(std::shared_ptr<WindowStorage> storage, std::shared_ptr<AccessLog> log, Space space);

    uint64_t size() const override;
    uint8_t read8(uint64_t offset) override;
    uint16_t read16(uint64_t offset) override;
    uint32_t read32(uint64_t offset) override;
    void write8(uint64_t offset, uint8_t value) override;
    void write16(uint64_t offset, uint16_t value) override;
    void write32(uint64_t offset, uint32_t value) override;
    void readWords(uint64_t offset, uint32_t* words, size_t count) override;
    void writeWords(uint64_t offset, const uint32_t* words, size_t count) override;

private:
    uint64_t read(uint64_t offset, unsigned width);
    void write(uint64_t offset, unsigned width, uint64_t value);
    bool fits(uint64_t offset, uint64_t length) const;
    void log(bool write, uint64_t offset, unsigned width, uint32_t value);

    std::shared_ptr<WindowStorage> m_storage;
    std::shared_ptr<AccessLog> m_log;
    Space m_space;
};

// What the register range forwards to (the board's register file).
class RegisterTarget {
public:
    virtual ~RegisterTarget() = default;
    virtual uint32_t hostRead(unsigned offset, unsigned width) = 0;
    virtual void hostWrite(unsigned offset, unsigned width, uint32_t value) = 0;
};

class RegisterWindow final : public platform::kernel::MappedRange {
public:
    RegisterWindow(std::shared_ptr<RegisterTarget> target, uint64_t size);

    uint64_t size() const override { return m_size; }
    uint8_t read8(uint64_t offset) override;
    uint16_t read16(uint64_t offset) override;
    uint32_t read32(uint64_t offset) override;
    void write8(uint64_t offset, uint8_t value) override;
    void write16(uint64_t offset, uint16_t value) override;
    void write32(uint64_t offset, uint32_t value) override;
    void readWords(uint64_t offset, uint32_t* words, size_t count) override;
    void writeWords(uint64_t offset, const uint32_t* words, size_t count) override;

private:
    bool fits(uint64_t offset, unsigned width) const;

    std::shared_ptr<RegisterTarget> m_target;
    uint64_t m_size;
};

} // namespace sim::board
