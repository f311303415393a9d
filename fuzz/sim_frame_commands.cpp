// The firmware frame's intake of what the host writes: command records in every channel area,
// mailboxes 4 and 6 and the doorbell, looked at in turn; nothing outside the host-interface
// area may change and every posted record stays inside its channel's area.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "sim/board/BoardLayout.h"
#include "sim/board/FirmwareFrame.h"

namespace {

using namespace sim::board;

// Drives a frame over an in-memory bus for up to four looks, each filling mailboxes, doorbell and
// host-interface area from the input, ringing the frame and running the work it queued. Memory
// ends with that area, so the snapshot of everything below it, taken after the bus has written its
// pointers and before the frame starts, covers all the rest.
constexpr size_t kMemorySize = memory::kHostInterface + memory::kHostInterfaceSize;
constexpr unsigned kMailboxes = 8;

class FakeBus final : public LocalBus {
public:
    FakeBus() : m_memory(kMemorySize)
    {
        put(memory::kPointerTable, memory::kHostInterface);
        // Table entries are four bytes wide and put takes a byte offset, hence the index times 4.
        put(memory::kPointerTable + 4 * static_cast<unsigned>(Pointer::ConfigBlock), memory::kConfigBlock);
        put(memory::kConfigBlock, frame::kLineChannels);
    }
    void put(uint32_t at, uint32_t value) { std::memcpy(&m_memory[at], &value, sizeof value); }

    uint32_t readMailbox(unsigned index) override { return index < kMailboxes ? mailboxes[index] : 0; }
    void writeMailbox(unsigned index, uint32_t value) override
    {
        if (index < kMailboxes)
            mailboxes[index] = value;
    }
    uint32_t pendingDoorbell() override { return doorbell; }
    void clearDoorbell(uint32_t bits) override { doorbell &= ~bits; }
    void ringHost(uint32_t bits) override { host |= bits; }
    void after(int64_t, std::function<void()> action) override { actions.push_back(std::move(action)); }
    std::span<uint8_t> boardMemory() override { return m_memory; }
    std::span<uint8_t> flash() override { return {}; }

    void runActions()
    {
        while (!actions.empty()) {
            // The batch is moved out first because an action may call after, which would grow the
            // vector being iterated; such new work runs in the next pass.
            auto now = std::move(actions);
            actions.clear();
            for (auto& action : now)
                action();
        }
    }

    uint32_t mailboxes[kMailboxes] = {};
    uint32_t doorbell = 0;
    uint32_t host = 0;
    std::vector<std::function<void()>> actions;
    std::vector<uint8_t> m_memory;
};

uint32_t take32(const uint8_t*& data, size_t& size)
{
    uint32_t value = 0;
    // A short tail fills only the first bytes and the others stay zero: 01 02 03 reads as 0x030201
    // on a little-endian host.
    const size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr unsigned kLooks = 4;
    FakeBus bus;
    const std::vector<uint8_t> before(bus.m_memory.begin(), bus.m_memory.begin() + memory::kHostInterface);
    FirmwareFrame frame; // echoes, so every command's answer goes back out
    FrameFaults faults;
    faults.declaredLength = take32(data, size) & 0x1FF;
    // Odd lengths also turn this fault on: an input word of 0x203 gives length 3 and ignored
    // acknowledges.
    faults.ignoreAcknowledge = faults.declaredLength & 1;
    frame.setFaults(faults);
    frame.start(bus, {});
    for (unsigned look = 0; look < kLooks && size; ++look) {
        bus.mailboxes[4] = take32(data, size);
        bus.mailboxes[6] = take32(data, size);
        bus.doorbell = take32(data, size);
        // With less input than the area holds, the remainder keeps what earlier looks left there.
        const size_t count = std::min<size_t>(size, memory::kHostInterfaceSize);
        std::memcpy(&bus.m_memory[memory::kHostInterface], data, count);
        data += count;
        size -= count;
        frame.doorbell(bus.doorbell);
        bus.runActions();
    }
    frame.stop();
    if (!std::equal(before.begin(), before.end(), bus.m_memory.begin()))
        __builtin_trap();
    return 0;
}
