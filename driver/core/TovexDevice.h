#pragma once

// One board's device: the dispatch of every request of the contract, the bridge's interrupt
// service routine and deferred procedure calls, and the board state the board's init events
// drive.
//
// Construction for the start-up code (either driver model):
//   auto device = TovexDevice::create(driver, unit, status);   // device object + DOS link
//   device->attachFunction(function);                          // PCI configuration, word 0x2C
//   device->initializeBridge(std::move(registers));            // memory range 0
//   device->setWindows(std::move(memory), std::move(flash));   // board memory, flash
//   device->connectInterrupt();                                // bridge interrupt off, DPCs, ISR
//   device->startBoard();                                      // interrupts on, start-up reading
// or startDevice(function, registers, memory, flash) for all of it. TovexDevice::installDispatch
// sets the driver's major functions once. Destruction is stopDevice() followed by the deletion
// of the device object and its link.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/core/AudioControl.h"
#include "driver/core/Board.h"
#include "driver/core/BoardHandlers.h"
#include "driver/core/BoardHost.h"
#include "driver/core/BoardMemory.h"
#include "driver/core/Channel.h"
#include "driver/core/HostInterface.h"
#include "driver/core/PLXChip.h"
#include "driver/include/TovexIoctl.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Dpc.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/Interrupt.h"
#include "platform/kernel/Pci.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/WorkItem.h"
#include "platform/base/Event.h"
#include "platform/base/WaitableTimer.h"

namespace driver::core {

constexpr uint16_t kBoardKindKwx = 0x3000;
constexpr uint16_t kBoardKindKwmr = 0x3100;

// Whether a requestor may change the board (memory, flash, EEPROM, logic, reset, start, tests).
using PrivilegePredicate = std::function<bool(const platform::kernel::Requestor&)>;

class TovexDevice final : public BoardHost, public BoardHandlers {
public:
    static std::string deviceName(uint32_t unit);
    static std::string linkName(uint32_t unit);

    // Creates the device object "\Device\Tovex-<unit>" (direct I/O, unknown type) and its DOS
    // link. Null with the failing status when either cannot be made.
    static std::unique_ptr<TovexDevice> create(platform::kernel::DriverObject& driver, uint32_t unit,
                                               platform::kernel::NtStatus& status);
    // Sets every major function of the driver to the device dispatch.
    static void installDispatch(platform::kernel::DriverObject& driver);

    ~TovexDevice() override;
    TovexDevice(const TovexDevice&) = delete;
    TovexDevice& operator=(const TovexDevice&) = delete;

    // --- set-up steps, in this order ---
    platform::kernel::NtStatus attachFunction(std::shared_ptr<platform::kernel::PciFunction> function);
    platform::kernel::NtStatus initializeBridge(std::unique_ptr<platform::kernel::MappedRange> registers);
    void setWindows(std::unique_ptr<platform::kernel::MappedRange> memory,
                    std::unique_ptr<platform::kernel::MappedRange> flash);
    platform::kernel::NtStatus connectInterrupt();
    void startBoard();
    // All of the above from the three memory resources (bridge registers, board memory, flash).
    platform::kernel::NtStatus startDevice(std::shared_ptr<platform::kernel::PciFunction> function,
                                           const platform::kernel::PciResource& registers,
                                           const platform::kernel::PciResource& memory,
                                           const platform::kernel::PciResource& flash);
    // Refuses new requests (STATUS_DEVICE_NOT_READY until the next startBoard()), turns the
    // bridge interrupt and the board's events off, disconnects the interrupt, lets the DPCs and
    // handlers run out, cancels every request the queues hold and unmaps the ranges (the device
    // object stays).
    void stopDevice();
    bool accepting() const { return m_accepting.load(); }

    void setPrivilegePredicate(PrivilegePredicate predicate);

    // --- state, for the start-up code and tests ---
    uint32_t unit() const { return m_unit; }
    platform::kernel::DeviceObject* deviceObject() override { return m_deviceObject; }
    uint32_t boardState() const { return m_boardState.load(); }
    uint32_t substate() const { return m_substate.load(); }
    bool pointersValid() const { return m_pointersValid.load(); }
    BoardPointers pointers() const;
    TOVEX_INIT_EVENT postResult() const;
    uint16_t boardKind() const { return m_boardKind.load(); }
    uint64_t recordsCut() const { return m_recordsCut.load(); }
    uint64_t tracesCut() const { return m_tracesCut.load(); }
    // Audio half-buffers skipped because their control record could not be acted on.
    uint64_t audioHalvesSkipped() const { return m_audioHalvesSkipped.load(); }
    Channel& lineChannel(unsigned index) { return *m_channels[index]; }
    ChannelProto& channel(unsigned index);
    BoardChannel& boardChannel() { return m_boardChannel; }
    Board& board() { return m_board; }
    platform::kernel::Interrupt& interrupt() { return m_interrupt; }
    // Waits until every DPC queued so far has run (passive level).
    void flushDpcs() { m_dpcThread.flush(); }

    // --- BoardHost ---
    bool commandPathOpen() const override;
    bool writeCommandRecord(uint32_t area, const tovex_h2b_command_tag& header,
                            std::span<const uint8_t> data) override;
    PLXChip& plxChip() override { return m_plx; }
    void watchTake() override;
    // Stops of a channel's wait and clears of its ring from another file than the one that armed it.
    uint64_t foreignChannelControls() const { return m_foreignControls.load(); }
    // Channels given up because their board did not take a cancelled command in time.
    uint64_t wedgedChannels() const { return m_wedgedChannels.load(); }
    // Start-up messages dropped because the board had posted them before the reset in progress.
    uint64_t staleInitEvents() const { return m_staleInitEvents.load(); }
    static constexpr uint32_t kTakeTimeoutMs = 3000;

    // --- BoardHandlers ---
    platform::kernel::NtStatus runInfoHandler(platform::kernel::Irp& irp) override;
    bool prepareFlashWrite(platform::kernel::Irp& irp) override;
    void ringFlashWrite() override;
    platform::kernel::NtStatus runInitHandler(platform::kernel::Irp& irp) override;
    platform::kernel::WorkQueue& workQueue() override { return m_workQueue; }

private:
    TovexDevice(platform::kernel::DriverObject& driver, platform::kernel::DeviceObject* device, uint32_t unit);

    enum class Target { Info, Init, Command, Event, Trace, Immediate };
    struct Route {
        platform::kernel::NtStatus status = platform::kernel::STATUS_SUCCESS;
        Target target = Target::Info;
        unsigned channel = 0;
    };

    platform::kernel::NtStatus dispatch(platform::kernel::Irp& irp);
    platform::kernel::NtStatus dispatchAccepted(platform::kernel::Irp& irp);
    void cancelHeldRequests();
    platform::kernel::NtStatus dispatchControl(platform::kernel::Irp& irp, bool internal);
    platform::kernel::NtStatus dispatchCleanup(platform::kernel::Irp& irp);
    Route checkControl(platform::kernel::Irp& irp, bool internal);
    Route checkMemoryWrite(platform::kernel::Irp& irp, bool fpgaImage);
    Route checkMemoryRead(platform::kernel::Irp& irp, uint64_t window);
    Route checkFlashWrite(platform::kernel::Irp& irp);
    Route checkSendCommand(platform::kernel::Irp& irp);
    Route checkAudio(platform::kernel::Irp& irp);
    bool privileged(const platform::kernel::Irp& irp) const;
    platform::kernel::NtStatus runTest1(platform::kernel::Irp& irp);

    // Handlers.
    platform::kernel::NtStatus writeEeprom(platform::kernel::Irp& irp);
    platform::kernel::NtStatus readEeprom(platform::kernel::Irp& irp);
    bool waitVpdFlag(bool set, uint32_t polls, uint32_t intervalMs);
    platform::kernel::NtStatus resetBoard(platform::kernel::Irp& irp);
    // The second half of a reset, in the device's worker once the reset has been held long
    // enough: the boot command, then the release. A later reset supersedes it.
    void releaseReset(uint64_t generation, uint32_t mode);
    platform::kernel::NtStatus audioRequest(platform::kernel::Irp& irp);

    // The host interface.
    bool serviceInterrupt();
    void initializeDpcs();
    void channelCommandAckDpc();
    void channelEventDpc();
    void boardCommandAckDpc();
    void boardEventDpc();
    void initEventDpc();
    void processInitEvent(const TOVEX_INIT_EVENT& event);
    void flashDoneDpc();
    void audioPlayDpc();
    void audioRecordDpc();
    // The audio control record at `offset` in the host-interface area, when the board's layout
    // can be acted on (a record that cannot is counted and its half skipped).
    bool readAudioControl(uint32_t offset, AudioControlRecord& record, uint32_t& host);
    bool readRecord(uint32_t area, BoardRecord& record);
    bool readPointers();
    void initializeChannels();
    void initializeFlags();
    void clearMailboxes();
    void abortCommands();
    void startUpReading();

    platform::kernel::DriverObject& m_driver;
    platform::kernel::DeviceObject* m_deviceObject;
    const uint32_t m_unit;

    std::shared_ptr<platform::kernel::PciFunction> m_function;
    std::unique_ptr<platform::kernel::PciConfig> m_pciConfig;
    uint16_t m_subsystemWord = 0;
    std::unique_ptr<platform::kernel::MappedRange> m_registers;
    std::unique_ptr<platform::kernel::MappedRange> m_memoryWindow;
    std::unique_ptr<platform::kernel::MappedRange> m_flashWindow;
    PLXChip m_plx;
    BoardMemory m_memory;
    platform::kernel::Interrupt m_interrupt;

    Board m_board;
    std::array<std::unique_ptr<Channel>, kLineChannelCount> m_channels;
    BoardChannel m_boardChannel;

    mutable platform::kernel::SpinLock m_stateLock; // pointers, serial number, start-up record
    BoardPointers m_pointers;
    std::array<uint32_t, 2> m_serial{};
    TOVEX_INIT_EVENT m_postResult;
    // The audio DPCs' staging halves; each is touched by its own DPC only (DPCs of one kind
    // never overlap).
    using AudioHalf = std::array<uint8_t, layout::kAudioHalfSize>;
    std::array<AudioHalf, kAudioHalfCount> m_playStaging{};
    std::array<AudioHalf, kAudioHalfCount> m_recordStaging{};
    std::atomic<uint64_t> m_audioHalvesSkipped{0};
    std::atomic<bool> m_pointersValid{false};
    std::atomic<uint16_t> m_boardKind{kBoardKindKwx};
    std::atomic<uint32_t> m_boardState{static_cast<uint32_t>(BoardStateValue::Starting)};
    std::atomic<uint32_t> m_substate{0};
    std::atomic<uint64_t> m_recordsCut{0};
    std::atomic<uint64_t> m_tracesCut{0};
    std::atomic<bool> m_accepting{true};
    // Dispatches in progress; a stop waits for them on the condition.
    std::mutex m_dispatchLock;
    std::condition_variable m_dispatchDone;
    uint32_t m_inDispatch = 0;
    std::atomic<uint64_t> m_resetGeneration{0};
    std::atomic<uint64_t> m_wedgedChannels{0};
    // Who armed each channel (its last event waiter or ring initialisation; index 16 the board
    // channel), so that a stop of its wait or a clear of its ring from another file is told.
    struct Armer {
        const platform::kernel::FileObject* file = nullptr;
        pid_t pid = 0;
    };
    void noteArmed(unsigned index, const platform::kernel::Irp& irp);
    void tellForeign(unsigned index, const platform::kernel::Irp& irp, const char* what);
    std::array<Armer, kLineChannelCount + 1> m_armers{};
    mutable platform::kernel::SpinLock m_armerLock;
    std::atomic<uint64_t> m_foreignControls{0};
    // The bounded wait for the take of a cancelled command: a timer on the base clock and the
    // thread that looks at the channels when it expires.
    void takeWatchdog();
    std::shared_ptr<platform::base::Event> m_watchStop;
    std::shared_ptr<platform::base::WaitableTimer> m_takeTimer;
    std::thread m_watchdog;
    PrivilegePredicate m_privileged;
    mutable platform::kernel::SpinLock m_privilegeLock;

    // Touched only inside synchronised routines (and the ISR).
    uint32_t m_lastMailbox5 = 0;
    uint32_t m_lastMailbox7 = 0;
    // The board channel's rings as the service routine last saw its acknowledge.
    std::atomic<uint64_t> m_boardAckRings{0};
    // An init event as the service routine read it, with the reset it was read under: one read
    // while the board was held in reset, or before the reset now in progress began, was posted
    // before that reset and answers no step of it.
    struct ReadInitEvent {
        TOVEX_INIT_EVENT event;
        uint64_t resetGeneration = 0;
        bool inReset = false;
    };
    std::deque<ReadInitEvent> m_initEvents;
    std::atomic<uint64_t> m_staleInitEvents{0};

    // The information handlers' worker and the reset's hold; drained by stopDevice(), and
    // stopped before the queues they feed go away.
    platform::kernel::WorkQueue m_workQueue{1};
    // Last: stopped (running what is queued) before the queues they feed go away.
    platform::kernel::DpcThread m_dpcThread;
    enum DpcIndex : unsigned {
        ChannelCommandAck,
        ChannelEvent,
        BoardCommandAck,
        BoardEvent,
        InitEvent,
        FlashDone,
        AudioPlay,
        AudioRecord,
        DpcCount
    };
    std::array<platform::kernel::Dpc, DpcCount> m_dpcs;
    bool m_dpcsReady = false;
};

} // namespace driver::core
