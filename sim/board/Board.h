#pragma once

// One simulated board: the PCI function (configuration space with the VPD capability and the
// serial EEPROM, resources, the shared level-sensitive interrupt) with the bridge's register
// file, the board memory and flash windows, and the boot code behind them. The decisions the
// simulator takes where the board's documents leave it open are written down in Board.cpp.
//
// Threads: the host side (any thread) accesses registers and configuration space under the
// board's register lock; the boot code runs on the board's time line (Scheduler); the interrupt
// listener is called after a level change, on whichever of those threads caused it, without the
// lock held (mayServiceInterruptHere() tells the two apart).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/kernel/PciBus.h"
#include "sim/board/AccessLog.h"
#include "sim/board/ApplicationFrame.h"
#include "sim/board/BoardConfig.h"
#include "sim/board/BridgeRegisters.h"
#include "sim/board/MemoryWindow.h"
#include "sim/board/Scheduler.h"
#include "sim/pci/ConfigSpace.h"
#include "sim/pci/SerialEeprom.h"

namespace sim::board {

enum class BootState : uint8_t {
    HeldInReset,
    Booting,
    Ready,       // boot code ready: takes commands in mailbox 0
    Failed,      // POST failed: waits for a reset
    Application, // the application frame runs
};

struct InitEvent {
    uint32_t code = 0;
    uint32_t data1 = 0;
    uint32_t data2 = 0;
    bool operator==(const InitEvent&) const = default;
};

class Board final : public platform::kernel::PciFunction,
                    public RegisterTarget,
                    public LocalBus,
                    public std::enable_shared_from_this<Board> {
public:
    // A board that has just been powered on: its POST has run and its result is in the
    // mailboxes. Free-running boards start their board thread here. Without a frame of its
    // own the board runs a FirmwareFrame that echoes every command.
    static std::shared_ptr<Board> create(const BoardConfig& config,
                                         std::shared_ptr<ApplicationFrame> frame = nullptr);
    ~Board() override;

    // platform::kernel::PciFunction
    platform::kernel::PciLocation location() const override { return m_config.location; }
    uint32_t readConfig(unsigned offset, unsigned width) override;
    void writeConfig(unsigned offset, unsigned width, uint32_t value) override;
    std::vector<platform::kernel::PciResource> resources() override;
    std::unique_ptr<platform::kernel::MappedRange> map(const platform::kernel::PciResource& resource) override;
    bool interruptAsserted() override;
    void setInterruptListener(std::function<void()> listener) override;
    // True inside a listener call a free-running board's time line made (the level changed
    // by a boot step or the firmware, no lock of the host held), false for one made from a
    // host access.
    bool mayServiceInterruptHere() override;

    // RegisterTarget: the host side of the register file.
    uint32_t hostRead(unsigned offset, unsigned width) override;
    void hostWrite(unsigned offset, unsigned width, uint32_t value) override;

    // LocalBus: the board side, for the application frame (and tests).
    uint32_t readMailbox(unsigned index) override;
    void writeMailbox(unsigned index, uint32_t value) override;
    uint32_t pendingDoorbell() override;
    void clearDoorbell(uint32_t bits) override;
    void ringHost(uint32_t bits) override;
    uint32_t hostDoorbell() override;
    void after(int64_t delayNs, std::function<void()> action) override;
    std::span<uint8_t> boardMemory() override;
    std::span<uint8_t> flash() override;

    // Stepped boards.
    bool step() { return m_scheduler.step(); }
    size_t runUntilIdle() { return m_scheduler.runUntilIdle(); }
    size_t pendingActions() const { return m_scheduler.pending(); }

    // Inspection and injection.
    const BoardConfig& config() const { return m_config; }
    const std::shared_ptr<ApplicationFrame>& applicationFrame() const { return m_frame; }
    BootState bootState() const;
    FaultInjection faults() const;
    void setFaults(const FaultInjection& faults);
    // INTCSR bit 13 reads as set (and the line asserts when enabled) with an empty doorbell,
    // until the host next reads the board-to-host doorbell.
    void forceDoorbellActive();
    // Posts an init event now, as the boot code would, for tests of a driver's init handling.
    void injectInitEvent(const InitEvent& event);
    uint32_t loadedPortMask() const;
    AccessLog& accessLog() { return *m_log; }
    pci::SerialEeprom eeprom() const;

private:
    Board(const BoardConfig& config, std::shared_ptr<ApplicationFrame> frame);

    using Deferred = std::vector<std::function<void()>>;

    // All of these run with m_lock held.
    uint32_t readRegisterLocked(unsigned dwordOffset);
    void writeRegisterLocked(unsigned dwordOffset, uint32_t value, uint32_t mask, Deferred& deferred);
    uint32_t& reg(unsigned dwordOffset) { return m_registers[dwordOffset / sizeof(uint32_t)]; }
    void setRegisterLocked(unsigned offset, uint32_t value); // a board-side write, logged
    bool lineLevelLocked() const;
    void holdResetLocked(Deferred& deferred);
    void releaseResetLocked();
    void startVpdLocked(const pci::VpdRequest& request);
    void completeVpdLocked(const pci::VpdRequest& request);
    // Runs `body` on the board's time line with the lock held, unless the board was reset since.
    void scheduleLocked(int64_t delayNs, std::function<void(Deferred&)> body);
    // Quietly: the board thread is not woken for it (the caller has it run elsewhere).
    void scheduleLocked(int64_t delayNs, bool quietly, std::function<void(Deferred&)> body);
    void postInitEventLocked(const InitEvent& event, int64_t delayNs = 0);
    void deliverInitEventLocked(const InitEvent& event);
    void pumpInitEventsLocked();
    InitEvent runPostLocked();
    void writeLayoutLocked();
    void writeWord(uint32_t address, uint32_t value);
    void setConfigWordLocked(ConfigWord which, uint32_t value);
    uint32_t allPortsLocked() const;
    int64_t answerDelayLocked(int64_t workNs) const;
    void bootLocked();
    void takeCommandLocked(Deferred& deferred);
    void programFpgaLocked(uint32_t selection, uint32_t size);
    void startApplicationLocked(uint32_t entryPoint, uint32_t parameter, Deferred& deferred);
    void writeFlashLocked(uint32_t section, uint32_t offset, uint32_t length);

    // After an access: runs what was deferred and tells the listener about a level change.
    void finish(Deferred& deferred);

    const BoardConfig m_config;
    const std::shared_ptr<ApplicationFrame> m_frame;
    const std::shared_ptr<AccessLog> m_log;
    const std::shared_ptr<WindowStorage> m_memory;
    const std::shared_ptr<WindowStorage> m_flash;

    mutable std::mutex m_lock; // the register lock
    std::vector<uint32_t> m_registers;
    pci::ConfigSpace m_configSpace;
    pci::SerialEeprom m_eeprom;
    FaultInjection m_faults;
    BootState m_state = BootState::Booting;
    uint64_t m_generation = 0;
    bool m_bootFullPost = false;
    uint64_t m_vpdSequence = 0;
    uint32_t m_lcaVersion = 0;
    std::deque<InitEvent> m_initEvents;
    bool m_pumpScheduled = false;
    bool m_logicLoaded = false;
    uint32_t m_logicMask = 0;
    uint32_t m_bootCodeLength = 0;
    bool m_forcedDoorbellActive = false;
    bool m_doorbellStepScheduled = false;
    bool m_lastLevel = false;
    std::shared_ptr<const std::function<void()>> m_listener;

    Scheduler m_scheduler; // last: stopped first
};

} // namespace sim::board
