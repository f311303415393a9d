// The simulated board.
//
// Decisions the simulator takes where the board's documents leave the choice open:
//
// - Vendor id: the boards answer with 0x10B5 (kDefaultVendorId) unless BoardConfig says
//   otherwise; the driver's "Parameters" setting defaults to the same value. Device id 0x3000;
//   subsystem vendor id = the vendor id, subsystem id = the board kind (0x3000 KWX, 0x3100
//   KWMR), both loaded from the serial EEPROM.
// - Serial EEPROM (256 bytes): the layout in sim/pci/SerialEeprom.h — ids at 0x00, class at
//   0x04, subsystem ids at 0x08, a layout word at 0x0C, free from 0x30. The write-protect
//   boundary (bridge register 0x0E) is a byte address, 0x30 at power-on: VPD writes below it
//   are dropped (the flag still clears). A reload copies the subsystem ids into configuration
//   space.
// - Board memory: 4 MB by default (1-8 MB configurable). 0x40000 pointer table, 0x40040
//   configuration block, 0x40060 factory block, 0x50000 host-interface area (0xA020 bytes),
//   0x60000 FPGA region (256 KB), 0xA0000 flash buffer (64 KB), applications from 0x100000.
//   The boot code rewrites the table and blocks and clears the host-interface area at every
//   boot.
// - Configuration block words: 0 channels (16 KWX, 8 KWMR), 1 CPLD, 2 NIM (6 only on KWMR, 4
//   on KWX), 3 BootMod, 4 LCA (the last logic image loaded, kept across resets as the logic in
//   flash is), 5 BaseSys (the running application's version, 0 until one runs), 6 hardware
//   revision, 7 reserved.
// - Flash (1 MB), sections 1-6: parameters 0x00000 (64 KB), factory data 0x10000 (64 KB),
//   boot code 0x20000 (256 KB), application 0x60000 (256 KB), logic 0xA0000 (256 KB), spare
//   0xE0000 (128 KB). A write of length 0 closes an image: for section 3 its boot code
//   trailer must check at the closing offset, and later POSTs check that image (failure 771).
// - Mailbox-0 handshake: in reset the host's mailbox-0 write only stores the boot mode; the
//   reset's release reads it (2 full POST, anything else quick boot) and clears it. Once the
//   boot code is ready each host write to mailbox 0 wakes it: it takes the command and its
//   parameters from mailboxes 1-3 and clears mailbox 0, so a repeated command is noticed.
//   Commands other than 3, 4 and 6, and any command while the application runs, are ignored.
// - Init events go out one at a time (mailboxes 2, 3, then 1, then doorbell bit 31) with a
//   configurable gap, and the next one also waits until the host has cleared bit 31: the
//   mailboxes are the only copy of an event, so one is never overwritten before the host read
//   it, however late its interrupt service runs (stepped, runUntilIdle() never loses one; free
//   running, a host slowed by load never sees a start answered by the port mask after it).
// - Start application: a header that does not check at the entry point is answered 0x80000006;
//   0x80000007 counts as started. After 0x80000005 one more {0x80000004, port mask} follows:
//   the last logic load's mask since reset, or every port present without one.
// - The I/O BAR (BAR1) aliases the register file, as on the bridge.

#include "sim/board/Board.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/kernel/HostIdle.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/BootCodeImage.h"
#include "sim/images/LogicImage.h"

namespace sim::board {

namespace kpci = platform::kernel::pci;
using platform::base::rangeFits;
using platform::kernel::PciResource;
using platform::kernel::ResourceKind;

namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kDwordAlign = ~3u;
constexpr uint32_t kAllPortsSelection = 0xFFFFFFFFu;
constexpr unsigned kHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
constexpr uint32_t kMaximumMemorySize = 8 * 1024 * 1024;

// Bus addresses: each slot owns 16 MB of memory space and 256 bytes of I/O space.
constexpr uint32_t kMemorySpaceBase = 0xE0000000u;
constexpr uint32_t kSlotSpan = 0x01000000u;
constexpr uint32_t kFlashWindowOffset = 0x00100000u;
constexpr uint32_t kBoardMemoryOffset = 0x00800000u;
constexpr uint32_t kIoSpaceBase = 0x1000u;
constexpr uint32_t kIoSlotSpan = 0x100u;
constexpr uint32_t kFirstVector = 16;

constexpr unsigned kRegisterBar = 0;
constexpr unsigned kIoBar = 1;
constexpr unsigned kMemoryBar = 2;
constexpr unsigned kFlashBar = 3;

// Garbage the corrupted pointer table holds: pointers that lie outside any board memory.
constexpr uint32_t kCorruptPointer = 0xFFFFFF00u;

uint32_t powerOfTwoAtLeast(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

uint32_t widthMask(unsigned width)
{
    return width >= sizeof(uint32_t) ? 0xFFFFFFFFu : (1u << (kBitsPerByte * width)) - 1;
}

BoardConfig normalised(BoardConfig config)
{
    config.memorySize = std::clamp(config.memorySize, memory::kMinimumSize, kMaximumMemorySize);
    if (!config.portsPresent)
        config.portsPresent = images::allPortsOf(config.kind);
    if (!config.serialNumber)
        config.serialNumber = defaultSerialNumber(config.slot);
    return config;
}

uint32_t registersBase(const BoardConfig& config) { return kMemorySpaceBase + config.slot * kSlotSpan; }

pci::ConfigIdentity identityOf(const BoardConfig& config)
{
    pci::ConfigIdentity identity;
    identity.vendorId = config.vendorId;
    identity.deviceId = kDeviceId;
    identity.revisionClass = kRevisionClass;
    identity.subsystemVendorId = config.vendorId;
    identity.subsystemId = static_cast<uint16_t>(config.kind);
    identity.interruptLine = static_cast<uint8_t>(kFirstVector + config.slot);
    const uint32_t base = registersBase(config);
    identity.bars[kRegisterBar] = {true, false, base, bridge::kRegisterFileSize};
    identity.bars[kIoBar] = {true, true, kIoSpaceBase + config.slot * kIoSlotSpan, kIoSlotSpan};
    identity.bars[kMemoryBar] = {true, false, base + kBoardMemoryOffset, powerOfTwoAtLeast(config.memorySize)};
    identity.bars[kFlashBar] = {true, false, base + kFlashWindowOffset, flash::kSize};
    return identity;
}

} // namespace

std::shared_ptr<Board> Board::create(const BoardConfig& config, std::shared_ptr<ApplicationFrame> frame)
{
    std::shared_ptr<Board> board(new Board(normalised(config), std::move(frame)));
    board->m_scheduler.start();
    return board;
}

Board::Board(const BoardConfig& config, std::shared_ptr<ApplicationFrame> frame)
    : m_config(config),
      m_frame(frame ? std::move(frame) : std::make_shared<FirmwareFrame>()),
      m_log(std::make_shared<AccessLog>()),
      m_memory(std::make_shared<WindowStorage>(config.memorySize)),
      m_flash(std::make_shared<WindowStorage>(flash::kSize)),
      m_registers(bridge::kRegisterFileSize / sizeof(uint32_t), 0),
      m_configSpace(identityOf(config)),
      m_eeprom(pci::SerialEeprom::programmed({config.vendorId, kDeviceId, kRevisionClass, config.vendorId,
                                              static_cast<uint16_t>(config.kind)})),
      m_faults(config.faults),
      m_lcaVersion(images::logic::kDefaultVersion),
      m_scheduler(config.mode)
{
    reg(bridge::kProtectBoundary & kDwordAlign) = uint32_t(pci::eeprom::kDefaultProtectBoundary) << kHalfShift;

    // The factory's boot code, so that POST finds a good boot code block.
    const std::vector<uint8_t> bootCode = images::writeBootCode();
    std::copy(bootCode.begin(), bootCode.end(),
              m_flash->bytes.begin() + flash::kSections[flash::kBootCodeSection - 1].start);
    m_bootCodeLength = static_cast<uint32_t>(bootCode.size());

    // Power-on: the full POST has run before any driver looks.
    std::lock_guard guard(m_lock);
    const InitEvent result = runPostLocked();
    m_state = result.code == init::kBootDone ? BootState::Ready : BootState::Failed;
    if (!m_faults.noAnswer)
        deliverInitEventLocked(result);
}

Board::~Board() { m_scheduler.stop(); }

// --- the host side ---------------------------------------------------------------------------

uint32_t Board::readConfig(unsigned offset, unsigned width)
{
    uint32_t value;
    {
        std::lock_guard guard(m_lock);
        value = m_configSpace.read(offset, width);
    }
    m_log->record({Side::Host, Space::Config, false, offset, static_cast<uint8_t>(width), value});
    return value;
}

void Board::writeConfig(unsigned offset, unsigned width, uint32_t value)
{
    m_log->record({Side::Host, Space::Config, true, offset, static_cast<uint8_t>(width), value});
    std::lock_guard guard(m_lock);
    if (const auto request = m_configSpace.write(offset, width, value))
        startVpdLocked(*request);
}

std::vector<PciResource> Board::resources()
{
    const pci::ConfigIdentity identity = identityOf(m_config);
    std::vector<PciResource> list;
    for (unsigned bar : {kRegisterBar, kIoBar, kMemoryBar, kFlashBar}) {
        const pci::BarDefinition& definition = identity.bars[bar];
        PciResource resource;
        resource.kind = definition.io ? ResourceKind::Port : ResourceKind::Memory;
        resource.bar = bar;
        resource.start = definition.address;
        resource.length = bar == kMemoryBar ? m_config.memorySize : definition.size;
        list.push_back(resource);
    }
    PciResource interrupt;
    interrupt.kind = ResourceKind::Interrupt;
    interrupt.vector = identity.interruptLine;
    interrupt.shared = true;
    interrupt.levelSensitive = true;
    list.push_back(interrupt);
    return list;
}

std::unique_ptr<platform::kernel::MappedRange> Board::map(const PciResource& resource)
{
    if (resource.kind == ResourceKind::Port && resource.bar == kIoBar)
        return std::make_unique<RegisterWindow>(shared_from_this(), kIoSlotSpan);
    if (resource.kind != ResourceKind::Memory)
        return nullptr;
    switch (resource.bar) {
    case kRegisterBar: return std::make_unique<RegisterWindow>(shared_from_this(), bridge::kRegisterFileSize);
    case kMemoryBar: return std::make_unique<MemoryWindow>(m_memory, m_log, Space::Memory);
    case kFlashBar: return std::make_unique<MemoryWindow>(m_flash, m_log, Space::Flash);
    default: return nullptr;
    }
}

namespace {

// The board whose time-line action runs on this thread (free-running boards only), and the
// board whose listener call may service the line here: only a call made from that action
// itself, not one made from the host accesses of whatever the listener runs.
thread_local const Board* t_timeLine = nullptr;
thread_local const Board* t_serviceHere = nullptr;

class TimeLineScope {
public:
    explicit TimeLineScope(const Board* board) : m_saved(t_timeLine) { t_timeLine = board; }
    ~TimeLineScope() { t_timeLine = m_saved; }
    TimeLineScope(const TimeLineScope&) = delete;
    TimeLineScope& operator=(const TimeLineScope&) = delete;

private:
    const Board* m_saved;
};

} // namespace

bool Board::mayServiceInterruptHere() { return t_serviceHere == this; }

bool Board::interruptAsserted()
{
    std::lock_guard guard(m_lock);
    return lineLevelLocked();
}

void Board::setInterruptListener(std::function<void()> listener)
{
    auto shared = listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
    std::lock_guard guard(m_lock);
    m_listener = std::move(shared);
    m_lastLevel = lineLevelLocked();
}

uint32_t Board::hostRead(unsigned offset, unsigned width)
{
    Deferred deferred;
    uint32_t value;
    {
        std::lock_guard guard(m_lock);
        const unsigned shift = (offset % sizeof(uint32_t)) * kBitsPerByte;
        value = (readRegisterLocked(offset & kDwordAlign) >> shift) & widthMask(width);
    }
    m_log->record({Side::Host, Space::Register, false, offset, static_cast<uint8_t>(width), value});
    finish(deferred);
    return value;
}

void Board::hostWrite(unsigned offset, unsigned width, uint32_t value)
{
    m_log->record({Side::Host, Space::Register, true, offset, static_cast<uint8_t>(width), value});
    Deferred deferred;
    {
        std::lock_guard guard(m_lock);
        const unsigned shift = (offset % sizeof(uint32_t)) * kBitsPerByte;
        writeRegisterLocked(offset & kDwordAlign, (value & widthMask(width)) << shift, widthMask(width) << shift,
                            deferred);
    }
    finish(deferred);
}

uint32_t Board::readRegisterLocked(unsigned dwordOffset)
{
    switch (dwordOffset) {
    case bridge::kInterruptControl: {
        const uint32_t control = reg(dwordOffset);
        const bool active = (reg(bridge::kLocalToPciDoorbell) != 0 && (control & bridge::kDoorbellInterruptEnable))
                            || m_forcedDoorbellActive;
        return control | (active ? bridge::kDoorbellInterruptActive : 0);
    }
    case bridge::kLocalToPciDoorbell:
        // The forced active bit lasts until the ISR has looked at the (empty) doorbell.
        m_forcedDoorbellActive = false;
        return reg(dwordOffset);
    default:
        return reg(dwordOffset);
    }
}

void Board::writeRegisterLocked(unsigned dwordOffset, uint32_t value, uint32_t mask, Deferred& deferred)
{
    uint32_t& slot = reg(dwordOffset);
    const uint32_t old = slot;
    const uint32_t merged = (old & ~mask) | (value & mask);
    switch (dwordOffset) {
    case bridge::kPciToLocalDoorbell:
        slot = old | (value & mask);
        if (m_state == BootState::Application && !m_doorbellStepScheduled) {
            m_doorbellStepScheduled = true;
            // A host thread that will hold nothing once its dispatch is over runs the firmware's
            // look itself from there, as the board would answer at once, instead of waking the
            // board thread for it.
            bool lookHere = false;
            if (m_scheduler.mode() == RunMode::FreeRunning)
                lookHere = platform::kernel::deferToHostIdlePoint([board = weak_from_this()] {
                    if (auto alive = board.lock())
                        alive->m_scheduler.runDueHere();
                });
            scheduleLocked(0, lookHere, [this](Deferred& later) {
                m_doorbellStepScheduled = false;
                if (m_state != BootState::Application)
                    return;
                const uint32_t bits = reg(bridge::kPciToLocalDoorbell);
                later.push_back([frame = m_frame, bits] { frame->doorbell(bits); });
            });
        }
        break;
    case bridge::kLocalToPciDoorbell:
        slot = old & ~(value & mask);
        if ((old & ~slot & bridge::kL2pInitEvent) && !m_pumpScheduled && !m_initEvents.empty()) {
            m_pumpScheduled = true;
            scheduleLocked(m_config.timing.initEventGapNs, [this](Deferred&) { pumpInitEventsLocked(); });
        }
        break;
    case bridge::kInterruptControl:
        slot = merged & ~bridge::kDoorbellInterruptActive;
        break;
    case bridge::kControl:
        slot = merged;
        if (!(old & bridge::kLocalBusReset) && (merged & bridge::kLocalBusReset))
            holdResetLocked(deferred);
        else if ((old & bridge::kLocalBusReset) && !(merged & bridge::kLocalBusReset))
            releaseResetLocked();
        if (!(old & bridge::kReloadEeprom) && (merged & bridge::kReloadEeprom))
            m_configSpace.setSubsystemIds(m_eeprom.subsystemVendorId(), m_eeprom.subsystemId());
        break;
    case bridge::kMailbox0:
        slot = merged;
        if (m_state == BootState::Ready)
            scheduleLocked(m_config.timing.commandLatencyNs, [this](Deferred& later) { takeCommandLocked(later); });
        break;
    default:
        slot = merged;
        break;
    }
}

void Board::setRegisterLocked(unsigned offset, uint32_t value)
{
    reg(offset) = value;
    m_log->record({Side::Board, Space::Register, true, offset, sizeof(uint32_t), value});
}

bool Board::lineLevelLocked() const
{
    const uint32_t control = m_registers[bridge::kInterruptControl / sizeof(uint32_t)];
    const bool pending = m_registers[bridge::kLocalToPciDoorbell / sizeof(uint32_t)] != 0 || m_forcedDoorbellActive;
    return (control & bridge::kPciInterruptEnable) && (control & bridge::kDoorbellInterruptEnable) && pending;
}

void Board::finish(Deferred& deferred)
{
    for (auto& call : deferred)
        call();
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard guard(m_lock);
        const bool level = lineLevelLocked();
        if (level != m_lastLevel) {
            m_lastLevel = level;
            listener = m_listener;
        }
    }
    if (listener && *listener) {
        const Board* const savedService = t_serviceHere;
        t_serviceHere = t_timeLine == this ? this : nullptr;
        TimeLineScope hostSide(nullptr); // what the listener does are host accesses
        (*listener)();
        t_serviceHere = savedService;
    }
}

// --- VPD and the serial EEPROM -----------------------------------------------------------

void Board::startVpdLocked(const pci::VpdRequest& request)
{
    const uint64_t sequence = ++m_vpdSequence;
    if (request.write && m_faults.vpdFlagStuck)
        return;
    const bool slow = !request.write && m_faults.slowVpdReads;
    if (m_config.timing.immediateVpd && !slow) {
        completeVpdLocked(request);
        return;
    }
    const Timing& timing = m_config.timing;
    const int64_t delay = request.write ? timing.vpdWriteNs : slow ? timing.slowVpdReadNs : timing.vpdReadNs;
    // The EEPROM belongs to the bridge: a local reset does not stop a VPD operation.
    m_scheduler.post(delay, [this, request, sequence] {
        const TimeLineScope timeLine(m_scheduler.mode() == RunMode::FreeRunning ? this : nullptr);
        Deferred none;
        {
            std::lock_guard guard(m_lock);
            if (sequence == m_vpdSequence)
                completeVpdLocked(request);
        }
        finish(none);
    });
}

void Board::completeVpdLocked(const pci::VpdRequest& request)
{
    const auto boundary = static_cast<uint16_t>((reg(bridge::kProtectBoundary & kDwordAlign) >> kHalfShift) & kHalfMask);
    m_configSpace.completeVpd(request, m_eeprom, boundary);
}

pci::SerialEeprom Board::eeprom() const
{
    std::lock_guard guard(m_lock);
    return m_eeprom;
}

// --- the board's time line -------------------------------------------------------------------

void Board::scheduleLocked(int64_t delayNs, std::function<void(Deferred&)> body)
{
    scheduleLocked(delayNs, false, std::move(body));
}

void Board::scheduleLocked(int64_t delayNs, bool quietly, std::function<void(Deferred&)> body)
{
    auto action = [this, generation = m_generation, body = std::move(body)] {
        const TimeLineScope timeLine(m_scheduler.mode() == RunMode::FreeRunning ? this : nullptr);
        Deferred deferred;
        {
            std::lock_guard guard(m_lock);
            if (generation != m_generation)
                return;
            body(deferred);
        }
        finish(deferred);
    };
    if (quietly)
        m_scheduler.postQuietly(delayNs, std::move(action));
    else
        m_scheduler.post(delayNs, std::move(action));
}

void Board::holdResetLocked(Deferred& /*deferred*/)
{
    ++m_generation; // drops every boot step, answer and firmware action in flight
    // The firmware stops on the board's own time line, not on the thread that wrote the
    // control register (the driver's).
    if (m_state == BootState::Application)
        m_scheduler.post(0, [frame = m_frame] { frame->stop(); });
    m_state = BootState::HeldInReset;
    m_initEvents.clear();
    m_pumpScheduled = false;
    m_doorbellStepScheduled = false;
}

void Board::releaseResetLocked()
{
    if (m_faults.neverLeavesReset)
        return;
    m_bootFullPost = reg(bridge::kMailbox0) == static_cast<uint32_t>(BootCommand::FullBoot);
    setRegisterLocked(bridge::kMailbox0, 0);
    m_state = BootState::Booting;
    const int64_t bootNs = m_bootFullPost ? m_config.timing.fullPostNs : m_config.timing.quickBootNs;
    scheduleLocked(bootNs, [this](Deferred&) { bootLocked(); });
}

void Board::bootLocked()
{
    if (m_faults.progressEvents) {
        postInitEventLocked({init::kProgress, 1, 0});
        postInitEventLocked({init::kPortMask, allPortsLocked(), 0});
    }
    const InitEvent result = runPostLocked();
    m_state = result.code == init::kBootDone ? BootState::Ready : BootState::Failed;
    if (!m_faults.noAnswer)
        postInitEventLocked(result, m_faults.lateAnswerNs);
}

InitEvent Board::runPostLocked()
{
    m_logicLoaded = false;
    m_logicMask = 0;
    writeLayoutLocked();
    if (m_faults.postFailureCode)
        return {init::kFailed, m_faults.postFailureCode, m_faults.postFailureData};
    const flash::Section& section = flash::kSections[flash::kBootCodeSection - 1];
    const std::span<const uint8_t> code(m_flash->bytes.data() + section.start, m_bootCodeLength);
    if (!images::readBootCode(code).ok())
        return {init::kFailed, postFailure::kBootCodeChecksum, 0};
    return {init::kBootDone, 0, 0};
}

void Board::writeWord(uint32_t address, uint32_t value)
{
    if (!rangeFits(address, sizeof(uint32_t), m_memory->bytes.size()))
        return;
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        m_memory->bytes[address + i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
}

void Board::setConfigWordLocked(ConfigWord which, uint32_t value)
{
    writeWord(memory::kConfigBlock + static_cast<uint32_t>(which) * sizeof(uint32_t), value);
}

uint32_t Board::allPortsLocked() const { return m_config.portsPresent; }

void Board::writeLayoutLocked()
{
    auto& bytes = m_memory->bytes;
    std::fill_n(bytes.begin() + memory::kHostInterface, memory::kHostInterfaceSize, 0);
    const bool corrupt = m_faults.corruptPointerTable;
    const uint32_t pointers[memory::kPointerCount] = {
        corrupt ? kCorruptPointer : memory::kHostInterface,
        corrupt ? kCorruptPointer : memory::kFpgaRegion,
        corrupt ? 0 : memory::kFpgaRegionSize,
        corrupt ? kCorruptPointer : memory::kFlashBuffer,
        corrupt ? 0 : memory::kFlashBufferSize,
        corrupt ? kCorruptPointer : memory::kConfigBlock,
        corrupt ? kCorruptPointer : memory::kFactoryBlock,
    };
    for (unsigned i = 0; i < memory::kPointerCount; ++i)
        writeWord(memory::kPointerTable + i * sizeof(uint32_t), pointers[i]);

    const bool kwmr = m_config.kind == images::BoardKind::Kwmr;
    const auto channels = static_cast<uint32_t>(__builtin_popcount(images::allPortsOf(m_config.kind)));
    setConfigWordLocked(ConfigWord::Channels, channels);
    setConfigWordLocked(ConfigWord::Cpld, versions::kCpld);
    setConfigWordLocked(ConfigWord::NimLow, kwmr ? versions::kNimKwmr : versions::kNimKwx);
    setConfigWordLocked(ConfigWord::NimHigh, versions::kNimHigh);
    setConfigWordLocked(ConfigWord::BootMod, versions::kBootMod);
    setConfigWordLocked(ConfigWord::Lca, m_lcaVersion);
    setConfigWordLocked(ConfigWord::BaseSys, 0);
    setConfigWordLocked(ConfigWord::HardwareRevision, versions::kHardwareRevision);
    writeWord(memory::kFactoryBlock, m_config.serialNumber);
    writeWord(memory::kFactoryBlock + sizeof(uint32_t), m_config.factoryWord1);
}

int64_t Board::answerDelayLocked(int64_t workNs) const { return workNs + m_faults.lateAnswerNs; }

void Board::postInitEventLocked(const InitEvent& event, int64_t delayNs)
{
    if (delayNs > 0) {
        scheduleLocked(delayNs, [this, event](Deferred&) { postInitEventLocked(event); });
        return;
    }
    m_initEvents.push_back(event);
    if (!m_pumpScheduled) {
        m_pumpScheduled = true;
        scheduleLocked(0, [this](Deferred&) { pumpInitEventsLocked(); });
    }
}

void Board::pumpInitEventsLocked()
{
    m_pumpScheduled = false;
    if (m_initEvents.empty())
        return;
    // An unread event is not overwritten: the host's clearing of bit 31 pumps again.
    if (reg(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent)
        return;
    deliverInitEventLocked(m_initEvents.front());
    m_initEvents.pop_front();
    if (!m_initEvents.empty()) {
        m_pumpScheduled = true;
        scheduleLocked(m_config.timing.initEventGapNs, [this](Deferred&) { pumpInitEventsLocked(); });
    }
}

void Board::deliverInitEventLocked(const InitEvent& event)
{
    setRegisterLocked(bridge::kMailbox2, event.data1);
    setRegisterLocked(bridge::kMailbox3, event.data2);
    setRegisterLocked(bridge::kMailbox1, event.code);
    setRegisterLocked(bridge::kLocalToPciDoorbell, reg(bridge::kLocalToPciDoorbell) | bridge::kL2pInitEvent);
}

void Board::takeCommandLocked(Deferred& deferred)
{
    if (m_state != BootState::Ready)
        return;
    const uint32_t command = reg(bridge::kMailbox0);
    const uint32_t parameter1 = reg(bridge::kMailbox1);
    const uint32_t parameter2 = reg(bridge::kMailbox2);
    const uint32_t parameter3 = reg(bridge::kMailbox3);
    if (command == 0)
        return; // already taken: two writes before the board looked
    setRegisterLocked(bridge::kMailbox0, 0);
    switch (static_cast<BootCommand>(command)) {
    case BootCommand::ProgramFpga: programFpgaLocked(parameter1, parameter2); break;
    case BootCommand::StartApplication: startApplicationLocked(parameter1, parameter2, deferred); break;
    case BootCommand::WriteFlash: writeFlashLocked(parameter1, parameter2, parameter3); break;
    default: break;
    }
}

void Board::programFpgaLocked(uint32_t selection, uint32_t size)
{
    uint32_t mask = 0;
    images::LogicImageInfo info;
    info.fault = images::ImageFault::Truncated;
    if (size <= memory::kFpgaRegionSize)
        info = images::readLogicImage(std::span<const uint8_t>(m_memory->bytes.data() + memory::kFpgaRegion, size),
                                      m_config.kind);
    if (info.ok()) {
        const uint32_t selected = selection == kAllPortsSelection ? allPortsLocked() : selection;
        mask = info.portMask & selected & allPortsLocked() & ~m_faults.failedPorts;
        m_lcaVersion = info.version;
        setConfigWordLocked(ConfigWord::Lca, m_lcaVersion);
    }
    m_logicLoaded = true;
    m_logicMask = mask;
    if (!m_faults.noAnswer)
        postInitEventLocked({init::kPortMask, mask, 0}, answerDelayLocked(m_config.timing.programFpgaNs));
}

void Board::startApplicationLocked(uint32_t entryPoint, uint32_t parameter, Deferred& deferred)
{
    const images::ApplicationHeader header = images::checkLoadedApplication(m_memory->bytes, entryPoint);
    uint32_t answer = init::kRunning;
    if (!header.ok() || entryPoint < memory::kApplicationArea)
        answer = init::kBadImage;
    else if (m_faults.startFailureCode)
        answer = m_faults.startFailureCode;
    if (answer == init::kRunning || answer == init::kStartedWithWarning) {
        m_state = BootState::Application;
        setConfigWordLocked(ConfigWord::BaseSys, header.version);
        ApplicationStart start{entryPoint, static_cast<uint16_t>(parameter & kHalfMask),
                               static_cast<uint16_t>(parameter >> kHalfShift), header.version};
        deferred.push_back([self = this, frame = m_frame, start] { frame->start(*self, start); });
    }
    if (m_faults.noAnswer)
        return;
    const int64_t delay = answerDelayLocked(m_config.timing.startApplicationNs);
    postInitEventLocked({answer, 0, 0}, delay);
    if (answer == init::kRunning)
        postInitEventLocked({init::kPortMask, m_logicLoaded ? m_logicMask : allPortsLocked(), 0}, delay);
}

void Board::writeFlashLocked(uint32_t sectionNumber, uint32_t offset, uint32_t length)
{
    uint32_t answer = flashAnswer::kRefused;
    if (sectionNumber >= flash::kFirstSection && sectionNumber < flash::kFirstSection + flash::kSectionCount
        && !m_faults.flashWriteFails) {
        const flash::Section& section = flash::kSections[sectionNumber - flash::kFirstSection];
        if (length == 0) {
            bool good = offset <= section.size;
            if (good && sectionNumber == flash::kBootCodeSection) {
                good = images::readBootCode(std::span<const uint8_t>(m_flash->bytes.data() + section.start, offset)).ok();
                if (good)
                    m_bootCodeLength = offset;
            }
            answer = good ? flashAnswer::kWritten : flashAnswer::kRefused;
        } else if (length <= memory::kFlashBufferSize && rangeFits(offset, length, section.size)) {
            std::copy_n(m_memory->bytes.begin() + memory::kFlashBuffer, length,
                        m_flash->bytes.begin() + section.start + offset);
            answer = flashAnswer::kWritten;
        }
    }
    if (m_faults.noAnswer)
        return;
    scheduleLocked(answerDelayLocked(m_config.timing.flashWriteNs), [this, answer](Deferred&) {
        setRegisterLocked(bridge::kMailbox1, answer);
        setRegisterLocked(bridge::kLocalToPciDoorbell, reg(bridge::kLocalToPciDoorbell) | bridge::kL2pFlashWriteDone);
    });
}

// --- the board side (LocalBus) and inspection ---------------------------------------------------

uint32_t Board::readMailbox(unsigned index)
{
    if (index >= bridge::kMailboxCount)
        return 0;
    std::lock_guard guard(m_lock);
    return reg(bridge::kMailboxOffsets[index]);
}

void Board::writeMailbox(unsigned index, uint32_t value)
{
    if (index >= bridge::kMailboxCount)
        return;
    std::lock_guard guard(m_lock);
    setRegisterLocked(bridge::kMailboxOffsets[index], value);
}

uint32_t Board::pendingDoorbell()
{
    std::lock_guard guard(m_lock);
    return reg(bridge::kPciToLocalDoorbell);
}

void Board::clearDoorbell(uint32_t bits)
{
    std::lock_guard guard(m_lock);
    setRegisterLocked(bridge::kPciToLocalDoorbell, reg(bridge::kPciToLocalDoorbell) & ~bits);
}

void Board::ringHost(uint32_t bits)
{
    Deferred none;
    {
        std::lock_guard guard(m_lock);
        setRegisterLocked(bridge::kLocalToPciDoorbell, reg(bridge::kLocalToPciDoorbell) | bits);
    }
    finish(none);
}

uint32_t Board::hostDoorbell()
{
    std::lock_guard guard(m_lock);
    return reg(bridge::kLocalToPciDoorbell);
}

void Board::after(int64_t delayNs, std::function<void()> action)
{
    std::lock_guard guard(m_lock);
    scheduleLocked(delayNs, [action = std::move(action)](Deferred& later) { later.push_back(action); });
}

std::span<uint8_t> Board::boardMemory() { return m_memory->bytes; }
std::span<uint8_t> Board::flash() { return m_flash->bytes; }

BootState Board::bootState() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

FaultInjection Board::faults() const
{
    std::lock_guard guard(m_lock);
    return m_faults;
}

void Board::setFaults(const FaultInjection& faults)
{
    std::lock_guard guard(m_lock);
    m_faults = faults;
}

void Board::forceDoorbellActive()
{
    Deferred none;
    {
        std::lock_guard guard(m_lock);
        m_forcedDoorbellActive = true;
    }
    finish(none);
}

void Board::injectInitEvent(const InitEvent& event)
{
    Deferred none;
    {
        std::lock_guard guard(m_lock);
        postInitEventLocked(event);
    }
    finish(none);
}

uint32_t Board::loadedPortMask() const
{
    std::lock_guard guard(m_lock);
    return m_logicLoaded ? m_logicMask : m_config.portsPresent;
}

} // namespace sim::board
