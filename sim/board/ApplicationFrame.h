#pragma once

// The hook for the board's application firmware. The boot code starts the frame when a
// start-application command succeeds and stops it at a reset; in between the frame hears of
// every host doorbell and works the board from the local side through LocalBus. All three calls
// come from the board's time line (the board thread, or the test's step()), never with the
// board's register lock held, and never concurrently with each other.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace sim::board {

// The board's side of the bridge and its memories, for the firmware.
class LocalBus {
public:
    virtual ~LocalBus() = default;
    virtual uint32_t readMailbox(unsigned index) = 0;
    virtual void writeMailbox(unsigned index, uint32_t value) = 0;
    // Host-to-board doorbell: pending bits, and write-1-to-clear.
    virtual uint32_t pendingDoorbell() = 0;
    virtual void clearDoorbell(uint32_t bits) = 0;
    // Board-to-host doorbell: sets bits (and so may raise the interrupt).
    virtual void ringHost(uint32_t bits) = 0;
    // Board-to-host doorbell bits the host has not cleared yet.
    virtual uint32_t hostDoorbell() { return 0; }
    // Schedules `action` on the board's time line after `delayNs`; it is dropped if the board is
    // reset in between.
    virtual void after(int64_t delayNs, std::function<void()> action) = 0;
    // The windows: plain shared memory, ordered by the register accesses.
    virtual std::span<uint8_t> boardMemory() = 0;
    virtual std::span<uint8_t> flash() = 0;
};

struct ApplicationStart {
    uint32_t entryPoint = 0;
    uint16_t pbxType = 0;
    uint16_t rolmModel = 0;
    uint32_t version = 0; // of the application image
};

class ApplicationFrame {
public:
    virtual ~ApplicationFrame() = default;
    virtual void start(LocalBus& board, const ApplicationStart& start) = 0;
    virtual void stop() = 0;
    // The host rang these doorbell bits (still pending: the frame clears what it takes).
    virtual void doorbell(uint32_t bits) = 0;
};

// The frame a board has until the channel firmware exists: it runs and answers nothing.
class IdleApplicationFrame final : public ApplicationFrame {
public:
    void start(LocalBus&, const ApplicationStart&) override {}
    void stop() override {}
    void doorbell(uint32_t) override {}
};

} // namespace sim::board
