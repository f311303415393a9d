/*
 * Drives one PCI board through its bridge: it creates the device object, maps the board, answers
 * requests and turns the board's interrupts into results for waiting requests. A control request
 * passes from dispatch to checkControl, which picks its queue; runInfoHandler and runInitHandler
 * hold the board work behind many of the codes. In the other direction serviceInterrupt reads and
 * clears the doorbell and inserts DPCs, which copy records out of board memory and hand them to
 * the channels' queues. Both directions rest on the board's pointer table, which readPointers
 * loads at start-up and again after a boot. stopDevice closes the gate that startBoard opened and
 * lets running work finish before it unmaps anything.
 */
#include "driver/core/TovexDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "driver/core/CoreMessages.h"
#include "driver/core/MuLaw.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/kernel/ErrorLog.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Time.h"
#include "platform/kernel/WorkItem.h"

namespace driver::core {

using namespace platform::kernel;
using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

constexpr uint32_t kChannelMask = 0xFFFF;
// One bit per line channel, bit i for channel i. With 16 line channels this is (1 << 16) - 1 =
// 0xFFFF.
constexpr uint32_t kAllLineChannels = (1u << kLineChannelCount) - 1;
constexpr uint32_t kResetSettleMs = 100;
constexpr uint32_t kEepromReloadMs = 100;
// Requests that may wait in one of the device's queues behind its current one: a client that
// floods a channel is refused (STATUS_INSUFFICIENT_RESOURCES) instead of growing the service.
constexpr size_t kMaxWaitingPerQueue = 1024;

// The bridge's vital-product-data registers in its configuration space.
namespace vpd {
constexpr unsigned kAddress = 0x4E;
constexpr unsigned kData = 0x50;
// The flag shares the address register with the EEPROM address. Writing an address with the flag
// clear starts a read, and the flag turns 1 when the data is there; writing it with the flag set
// starts a write, and the flag turns 0 when it is done.
constexpr uint16_t kFlag = 0x8000;
constexpr uint32_t kMaxBytes = 256;
constexpr uint32_t kStep = sizeof(uint32_t);
constexpr uint32_t kHalfStep = sizeof(uint16_t);
constexpr unsigned kHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
// One dword gets up to 6 attempts of 6 polls at 10 ms, so a write is given up after at least 360
// ms.
constexpr unsigned kWriteAttempts = 6;
constexpr unsigned kWritePolls = 6;
constexpr uint32_t kWritePollMs = 10;
constexpr uint32_t kReadSettleMs = 1;
// A read is given up after 20 polls of 1 ms each.
constexpr unsigned kReadPolls = 20;
constexpr uint32_t kReadPollMs = 1;
} // namespace vpd

// The board-memory write test.
namespace test1 {
constexpr uint32_t kBufferBytes = 64 * 1024;
// The pattern fills 4096 words, which is 16 KB; the remaining 48 KB of the 64 KB buffer go out as
// zeros.
constexpr uint32_t kPatternWords = 4096;
constexpr uint32_t kPattern = 0xDEAD0000;
constexpr uint32_t kOffset = 0x40000;
// The test loops in the caller's dispatch: a caller's count is not allowed to hold it for long.
constexpr uint32_t kMaxCount = 16;
} // namespace test1

// Makes no length check against the request: the caller must have compared inputLength() with
// offset + 4 first. checkControl and its helpers do so before their first call, and the handlers
// rely on that check.
uint32_t u32At(const uint8_t* bytes, size_t offset)
{
    return ByteReader(bytes + offset, sizeof(uint32_t)).u32();
}

// Stores the value low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
// Input and output share the system buffer, so a write at offset 0 replaces the request's first
// input word; read what is still needed before calling this. The caller sets the information count
// itself.
void putU32(Irp& irp, size_t offset, uint32_t value)
{
    uint8_t* out = irp.systemBuffer() + offset;
    for (size_t i = 0; i < sizeof(uint32_t); ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

template<typename Bytes>
void putBytes(Irp& irp, const Bytes& bytes)
{
    // A request without an output buffer has no system buffer at all.
    if (!bytes.empty())
        std::memcpy(irp.systemBuffer(), bytes.data(), bytes.size());
    irp.setInformation(bytes.size());
}

// The one channel mapping of every request that names a channel: 0-15 a line channel; 16, or
// any number whose low 16 bits are 0xFFFF, the board channel (index 16). Anything else names
// no channel.
bool channelIndex(uint32_t number, unsigned& index)
{
    // The board test comes first because it looks at the low 16 bits alone: 0x1FFFF is the board
    // channel, while 0x10003 fails both tests and names no channel. On false, index is left as it
    // was.
    if ((number & kChannelMask) == kBoardChannelId || number == kBoardChannelNumber) {
        index = kLineChannelCount;
        return true;
    }
    if (number < kLineChannelCount) {
        index = number;
        return true;
    }
    return false;
}

// The codes that checkControl lets through only for a privileged requestor. A new code that alters
// the board has to be added here, since the default answer is false.
bool isBoardChanging(uint32_t code)
{
    switch (code) {
    case IOCTL_TOVEX_RESET_BOARD:
    case IOCTL_TOVEX_WR_DRAM:
    case IOCTL_TOVEX_WR_FLASH:
    case IOCTL_TOVEX_START_MICRO:
    case IOCTL_TOVEX_PROGRAM_FPGA:
    case IOCTL_TOVEX_WR_FPGA_IMAGE:
    case IOCTL_TOVEX_WR_EEPROM:
    case IOCTL_TOVEX_TEST1:
    case IOCTL_TOVEX_TEST2: return true;
    default: return false;
    }
}

// The low two bits of a control code hold its transfer method, so codes with neighbouring function
// numbers lie 4 apart. The remainder test drops numbers inside the range that differ in those
// bits. The range test must stay in front of it, or the unsigned subtraction would wrap for a
// smaller code.
bool isAudioCode(uint32_t code)
{
    return code >= IOCTL_TOVEX_SET_PLAY_FORMAT && code <= IOCTL_TOVEX_FLUSH_RECORD_QUEUE
           && (code - IOCTL_TOVEX_SET_PLAY_FORMAT) % sizeof(uint32_t) == 0;
}

// offset < window and offset + length - 1 < window, in arithmetic that cannot wrap.
bool insideWindow(uint64_t offset, uint64_t length, uint64_t window)
{
    // With a window of 0x1000, offset 0xFFF and length 1 pass, but length 2 would end at 0x1000
    // and fails. A length of 0 still needs its offset inside the window.
    return offset < window && (length == 0 || offset + length - 1 < window);
}

} // namespace

// --- creation and set-up ---------------------------------------------------------------------

std::string TovexDevice::deviceName(uint32_t unit) { return "\\Device\\Tovex-" + std::to_string(unit); }
// Both names are derived from the unit number alone, such as \DosDevices\Tovex-0 for unit 0. The
// destructor rebuilds the link name from m_unit instead of keeping the string, so the format must
// give the same result at both ends of the device's life.
std::string TovexDevice::linkName(uint32_t unit) { return "\\DosDevices\\Tovex-" + std::to_string(unit); }

// Returns null on failure, with the reason in status. A link that cannot be made takes the new
// device object down with it, so a failed call leaves neither behind.
std::unique_ptr<TovexDevice> TovexDevice::create(DriverObject& driver, uint32_t unit, NtStatus& status)
{
    DeviceObject* object = nullptr;
    status = driver.createDevice(deviceName(unit), kFileDeviceUnknown, device_flags::kDirectIo, 0, &object);
    if (status != STATUS_SUCCESS)
        return nullptr;
    status = driver.createSymbolicLink(linkName(unit), deviceName(unit));
    if (status != STATUS_SUCCESS) {
        driver.deleteDevice(object);
        return nullptr;
    }
    std::unique_ptr<TovexDevice> device(new TovexDevice(driver, object, unit));
    // installDispatch finds the device through this context. A request that arrives before it is
    // set is answered with STATUS_NO_SUCH_DEVICE.
    object->setContext(device.get());
    return device;
}

TovexDevice::TovexDevice(DriverObject& driver, DeviceObject* device, uint32_t unit)
    : m_driver(driver), m_deviceObject(device), m_unit(unit), m_board(*this), m_boardChannel(*this)
{
    for (auto& channel : m_channels)
        channel = std::make_unique<Channel>(*this);
    // The channels start with area 0, because the board's pointers are not known yet.
    // initializeChannels gives them their real areas once readPointers has succeeded.
    for (unsigned i = 0; i < kLineChannelCount; ++i)
        m_channels[i]->Initialize(i, 0);
    m_boardChannel.Initialize(kBoardChannelId, 0);
    for (auto& channel : m_channels) {
        channel->GetCommandQ().setWaitingLimit(kMaxWaitingPerQueue);
        channel->GetEventQ().setWaitingLimit(kMaxWaitingPerQueue);
        channel->GetPlayQ().setWaitingLimit(kMaxWaitingPerQueue);
        channel->GetRecordQ().setWaitingLimit(kMaxWaitingPerQueue);
    }
    m_boardChannel.GetCommandQ().setWaitingLimit(kMaxWaitingPerQueue);
    m_boardChannel.GetEventQ().setWaitingLimit(kMaxWaitingPerQueue);
    m_boardChannel.GetTraceEventQ().setWaitingLimit(kMaxWaitingPerQueue);
    m_board.infoQueue().setWaitingLimit(kMaxWaitingPerQueue);
    m_board.initQueue().setWaitingLimit(kMaxWaitingPerQueue);
    // The watchdog is optional: if either the event or the timer cannot be made, both members stay
    // empty and no thread runs. watchTake and the destructor test for that. The thread is started
    // last because it walks the channels built above.
    auto stop = platform::base::Event::create(platform::base::ResetMode::Manual, false);
    auto timer = platform::base::WaitableTimer::create(platform::base::ResetMode::Auto);
    if (stop.ok() && timer.ok()) {
        m_watchStop = stop.value();
        m_takeTimer = timer.value();
        m_watchdog = std::thread([this] { takeWatchdog(); });
    }
}

// Arms the watchdog's timer for kTakeTimeoutMs from now. Without a timer it does nothing, and the
// device works on without take supervision.
void TovexDevice::watchTake()
{
    if (m_takeTimer)
        (void)m_takeTimer->set(int64_t{kTakeTimeoutMs} * platform::base::kNsPerMs);
}

// Sleeps until the stop event or the take timer fires, then asks each command queue, the board
// channel's included, whether its command has waited too long for the board to take it. Overdue
// ones are counted and logged.
void TovexDevice::takeWatchdog()
{
    for (;;) {
        const auto woken = platform::base::waitAny({m_watchStop, m_takeTimer}, platform::base::kInfinite);
        // Index 0 is the stop event, the first in the list above, so the order of that list
        // matters. A failed wait ends the thread as well, instead of looping on the error.
        if (!woken.signalled() || woken.index == 0)
            return;
        const int64_t now = platform::base::steadyMs();
        // INT64_MAX stands for "nothing is waiting". If it survives the loop the timer is left
        // unset, and the thread sleeps until watchTake arms it again.
        int64_t nextDue = INT64_MAX;
        for (unsigned index = 0; index <= kLineChannelCount; ++index) {
            if (!channel(index).GetCommandQ().CheckTake(now, kTakeTimeoutMs, nextDue))
                continue;
            ++m_wedgedChannels;
            const unsigned number = index == kLineChannelCount ? kBoardChannelNumber : index;
            writeErrorLogEntry(m_driver, m_deviceObject, kMessageCommandNotTaken, STATUS_DEVICE_NOT_READY, kErrorLogUniqueValue, {},
                               {std::to_string(number)});
        }
        // All queues were judged against the same now, so the difference is the time left: a
        // nextDue of now + 1500 sets the timer to 1500 ms.
        if (nextDue != INT64_MAX)
            (void)m_takeTimer->set((nextDue - now) * platform::base::kNsPerMs);
    }
}

TovexDevice::~TovexDevice()
{
    // The watchdog goes first: it uses the channels, the driver and the device object for its log
    // entries, all of which are torn down after this.
    if (m_watchdog.joinable()) {
        m_watchStop->set();
        m_watchdog.join();
    }
    if (m_takeTimer)
        m_takeTimer->cancel();
    stopDevice();
    if (m_deviceObject) {
        // Clearing the context before the object is deleted makes the dispatch routine answer
        // STATUS_NO_SUCH_DEVICE instead of following a pointer to a destroyed device.
        m_deviceObject->setContext(nullptr);
        m_driver.deleteSymbolicLink(linkName(m_unit));
        m_driver.deleteDevice(m_deviceObject);
    }
}

// Installs one routine for all major functions. It captures nothing and finds its device through
// the object's context, so the same table serves each unit of the driver.
void TovexDevice::installDispatch(DriverObject& driver)
{
    for (size_t major = 0; major < kMajorFunctionCount; ++major)
        driver.setDispatch(static_cast<MajorFunction>(major), [](DeviceObject& object, Irp& irp) {
            auto* device = static_cast<TovexDevice*>(object.context());
            if (!device) {
                irp.complete(STATUS_NO_SUCH_DEVICE, 0);
                return STATUS_NO_SUCH_DEVICE;
            }
            return device->dispatch(irp);
        });
}

// Nothing is stored until the configuration header has been read, so a failed call leaves the
// device as it was.
NtStatus TovexDevice::attachFunction(std::shared_ptr<PciFunction> function)
{
    if (!function)
        return STATUS_NO_SUCH_DEVICE;
    auto config = std::make_unique<PciConfig>(function);
    PciHeader header{};
    const NtStatus status = config->readHeader(header);
    if (status != STATUS_SUCCESS)
        return status;
    // Joins two header bytes with the lower one first, as PCI configuration space stores them:
    // 0x34 followed by 0x12 gives 0x1234. IOCTL_TOVEX_GET_SUBSYSTEMID later returns this word.
    m_subsystemWord = static_cast<uint16_t>(header[pci::kSubsystemVendorId] | (header[pci::kSubsystemVendorId + 1] << 8));
    m_function = std::move(function);
    m_pciConfig = std::move(config);
    m_deviceObject->setPciFunction(m_function);
    return STATUS_SUCCESS;
}

// Takes ownership of the register range, while m_plx works on the bare pointer. That is why
// stopDevice resets m_plx before it releases m_registers. The flags are read last, since they come
// through m_plx.
NtStatus TovexDevice::initializeBridge(std::unique_ptr<MappedRange> registers)
{
    if (!registers)
        return STATUS_INSUFFICIENT_RESOURCES;
    m_registers = std::move(registers);
    m_plx.initialize(m_registers.get());
    initializeFlags();
    return STATUS_SUCCESS;
}

// The device owns both ranges and m_memory only borrows them. To replace or drop a window,
// m_memory must be given its new pointers before the old range is freed, as stopDevice does.
void TovexDevice::setWindows(std::unique_ptr<MappedRange> memory, std::unique_ptr<MappedRange> flash)
{
    m_memoryWindow = std::move(memory);
    m_flashWindow = std::move(flash);
    m_memory.setWindows(m_memoryWindow.get(), m_flashWindow.get());
}

// Runs its body once per device, so a second connectInterrupt does not set up the DPCs again. They
// share m_dpcThread, which is what lets a single flush in stopDevice wait for them together.
void TovexDevice::initializeDpcs()
{
    if (m_dpcsReady)
        return;
    m_dpcs[ChannelCommandAck].initialize(m_dpcThread, [this] { channelCommandAckDpc(); });
    m_dpcs[ChannelEvent].initialize(m_dpcThread, [this] { channelEventDpc(); });
    m_dpcs[BoardCommandAck].initialize(m_dpcThread, [this] { boardCommandAckDpc(); });
    m_dpcs[BoardEvent].initialize(m_dpcThread, [this] { boardEventDpc(); });
    m_dpcs[InitEvent].initialize(m_dpcThread, [this] { initEventDpc(); });
    m_dpcs[FlashDone].initialize(m_dpcThread, [this] { flashDoneDpc(); });
    m_dpcs[AudioPlay].initialize(m_dpcThread, [this] { audioPlayDpc(); });
    m_dpcs[AudioRecord].initialize(m_dpcThread, [this] { audioRecordDpc(); });
    m_dpcsReady = true;
}

// Needs attachFunction and initializeBridge to have succeeded. The bridge is silenced and the DPCs
// are ready before the service routine is connected, because that routine inserts DPCs without
// checking them. startBoard turns interrupts on afterwards.
NtStatus TovexDevice::connectInterrupt()
{
    if (!m_function || !m_plx.initialized())
        return STATUS_INVALID_PARAMETER;
    m_plx.disableInterrupts();
    initializeDpcs();
    return m_interrupt.connect(m_function, [this] { return serviceInterrupt(); });
}

void TovexDevice::startBoard()
{
    m_plx.enableInterrupts();
    startUpReading();
    // Requests are let in last, when the pointers, the board state and the self-test result have
    // been read.
    m_accepting = true;
}

// Brings the device up in the order the steps depend on each other: configuration access, bridge
// registers, memory and flash windows, interrupt, board. On an early return the local owners unmap
// ranges not yet handed over, while a bridge already handed over stays mapped until stopDevice.
NtStatus TovexDevice::startDevice(std::shared_ptr<PciFunction> function, const PciResource& registers,
                                  const PciResource& memory, const PciResource& flash)
{
    NtStatus status = attachFunction(function);
    if (status != STATUS_SUCCESS)
        return status;
    std::unique_ptr<MappedRange> bridge, memoryRange, flashRange;
    if ((status = m_pciConfig->map(registers, bridge)) != STATUS_SUCCESS)
        return status;
    if ((status = initializeBridge(std::move(bridge))) != STATUS_SUCCESS)
        return status;
    if ((status = m_pciConfig->map(memory, memoryRange)) != STATUS_SUCCESS)
        return status;
    if ((status = m_pciConfig->map(flash, flashRange)) != STATUS_SUCCESS)
        return status;
    setWindows(std::move(memoryRange), std::move(flashRange));
    if ((status = connectInterrupt()) != STATUS_SUCCESS)
        return status;
    startBoard();
    return STATUS_SUCCESS;
}

void TovexDevice::stopDevice()
{
    // The teardown order matters: nothing new may reach the queues, the board must stop
    // interrupting and posting before the service routine goes, and every DPC and handler must
    // have run out before the requests they would complete are cancelled and the ranges they
    // touch are unmapped.
    m_accepting = false;
    {
        // dispatch raises m_inDispatch before it reads m_accepting. A request therefore either
        // sees the closed gate or is counted here and waited for.
        std::unique_lock lock(m_dispatchLock);
        m_dispatchDone.wait(lock, [this] { return m_inDispatch == 0; });
    }
    if (m_plx.initialized()) {
        m_plx.disableInterrupts();
        m_plx.eventsOff();
    }
    m_interrupt.disconnect();
    m_dpcThread.flush();
    // This device's information handlers and reset hold may still be running in its worker;
    // other boards' work is none of its business.
    m_resetGeneration.fetch_add(1);
    // The generation was raised first, so a releaseReset still sitting out its delay finds a
    // different number and returns without touching the bridge. The drain then waits for the
    // worker's items to end.
    m_workQueue.drain();
    cancelHeldRequests();
    // The users of the ranges let go of their pointers before the owners below unmap them.
    m_memory.setWindows(nullptr, nullptr);
    m_plx.initialize(nullptr);
    m_pointersValid = false;
    m_memoryWindow.reset();
    m_flashWindow.reset();
    m_registers.reset();
}

void TovexDevice::cancelHeldRequests()
{
    // A null file names every file: each queue completes what it holds with STATUS_CANCELLED.
    m_board.CleanUp(nullptr);
    for (auto& channel : m_channels)
        channel->CleanUp(nullptr);
    m_boardChannel.CleanUp(nullptr);
}

void TovexDevice::setPrivilegePredicate(PrivilegePredicate predicate)
{
    SpinLockGuard lock(m_privilegeLock);
    m_privileged = std::move(predicate);
}

// The predicate is copied under the lock and called after it is released, so foreign code never
// runs while the spin lock is held. With no predicate set, the request counts as privileged.
bool TovexDevice::privileged(const Irp& irp) const
{
    const FileObject* file = irp.fileObject();
    if (!file)
        return true; // a request of the kernel's own
    PrivilegePredicate predicate;
    {
        SpinLockGuard lock(m_privilegeLock);
        predicate = m_privileged;
    }
    return !predicate || predicate(file->requestor());
}

// Returns a copy taken under the lock, because an init event may replace the table at any time.
// Code that needs two related values, such as the start and size of the logic region, should take
// them from one copy.
BoardPointers TovexDevice::pointers() const
{
    SpinLockGuard lock(m_stateLock);
    return m_pointers;
}

TOVEX_INIT_EVENT TovexDevice::postResult() const
{
    SpinLockGuard lock(m_stateLock);
    return m_postResult;
}

// Each index from 16 up gives the board channel, not just 16 itself. Callers have to refuse bad
// numbers beforehand, or 99 would silently reach the board channel.
ChannelProto& TovexDevice::channel(unsigned index)
{
    if (index >= kLineChannelCount)
        return m_boardChannel;
    return *m_channels[index];
}

// --- the board's pointers and state ------------------------------------------------------------

bool TovexDevice::readPointers()
{
    BoardPointers pointers;
    const uint64_t window = m_memory.memoryLength();
    bool valid = m_memory.fits(layout::kPointerTable, layout::kPointerCount * sizeof(uint32_t));
    if (valid) {
        for (unsigned i = 0; i < layout::kPointerCount; ++i)
            pointers.values[i] = m_memory.read32(layout::kPointerTable + i * sizeof(uint32_t));
        valid = pointers.fitIn(window);
    }
    // The factory and configuration blocks are found through the new pointers, so they are read
    // only once those have passed the check.
    std::array<uint32_t, 2> serial{};
    uint16_t kind = kBoardKindKwx;
    if (valid) {
        serial[0] = m_memory.read32(pointers.factoryBlock());
        serial[1] = m_memory.read32(pointers.factoryBlock() + sizeof(uint32_t));
        const uint32_t nim = m_memory.read32(pointers.configBlock() + TOVEX_CONFIG_INFO::kNimWord * sizeof(uint32_t));
        // A configuration word other than kNimKwmr makes the board a KWX one.
        kind = nim == TOVEX_CONFIG_INFO::kNimKwmr ? kBoardKindKwmr : kBoardKindKwx;
    }
    {
        SpinLockGuard lock(m_stateLock);
        // The pointers are stored even when they were refused, so users must test pointersValid()
        // before using them. The serial number is replaced only by a valid reading and otherwise
        // keeps its last good value.
        m_pointers = pointers;
        if (valid)
            m_serial = serial;
    }
    if (valid)
        m_boardKind = kind;
    // Set after the pointers are in place: on a first reading, code that sees the flag true also
    // finds the table filled.
    m_pointersValid = valid;
    return valid;
}

// Each line channel has its own area in the host interface, so channel 3 lies at host + 3 *
// kChannelAreaSize, and the board channel has a separate one. Call it only after readPointers has
// returned true, because it does not check the pointers itself.
void TovexDevice::initializeChannels()
{
    const uint32_t host = pointers().hostInterface();
    for (unsigned i = 0; i < kLineChannelCount; ++i)
        m_channels[i]->Initialize(i, host + i * layout::kChannelAreaSize);
    m_boardChannel.Initialize(kBoardChannelId, host + layout::kBoardChannelArea);
}

// The channel DPCs find news by comparing mailboxes 5 and 7 with these remembered values. Without
// a first reading, levels left on the board from earlier would look like fresh acknowledges and
// events.
void TovexDevice::initializeFlags()
{
    m_interrupt.synchronize([this] {
        m_lastMailbox5 = m_plx.mailbox(plx::kMailbox5);
        m_lastMailbox7 = m_plx.mailbox(plx::kMailbox7);
    });
}

void TovexDevice::clearMailboxes()
{
    // The mailboxes and their remembered copies are cleared in one synchronized step. If a DPC
    // looked between the two, it would take the cleared bits for toggles of the board.
    m_interrupt.synchronize([this] {
        for (unsigned offset : {plx::kMailbox4, plx::kMailbox5, plx::kMailbox6, plx::kMailbox7})
            m_plx.setMailbox(offset, 0);
        m_lastMailbox5 = 0;
        m_lastMailbox7 = 0;
    });
}

// Covers the command queues alone. A flash write in progress sits in the information queue, which
// resetBoard tells separately.
void TovexDevice::abortCommands()
{
    for (auto& channel : m_channels)
        channel->GetCommandQ().AbortAll();
    m_boardChannel.GetCommandQ().AbortAll();
}

// Sets the state from what the board shows at start, without waiting for an init event. The
// self-test result comes from the mailboxes and the state from the pointers, so a board can report
// a passed test and still read as BootFailed when its table is not valid.
void TovexDevice::startUpReading()
{
    if (readPointers())
        initializeChannels();
    m_plx.initializeDma();
    TOVEX_INIT_EVENT result{m_plx.mailbox(plx::kMailbox1), m_plx.mailbox(plx::kMailbox2), m_plx.mailbox(plx::kMailbox3)};
    // A board found in any other condition reads as having passed its self-test.
    if (result.code != kInitBootPassed && result.code != kInitBootFailed)
        result = {kInitBootPassed, 0, 0};
    {
        SpinLockGuard lock(m_stateLock);
        m_postResult = result;
    }
    m_substate = 0;
    m_boardState = static_cast<uint32_t>(pointersValid() ? BoardStateValue::Starting : BoardStateValue::BootFailed);
}

bool TovexDevice::commandPathOpen() const
{
    return m_boardState.load() == static_cast<uint32_t>(BoardStateValue::ApplicationRunning) && pointersValid();
}

// The fit test covers the span from the start of the area to the end of the data, before the first
// write. On false, nothing has reached the board.
bool TovexDevice::writeCommandRecord(uint32_t area, const tovex_h2b_command_tag& header, std::span<const uint8_t> data)
{
    if (!pointersValid() || !m_memory.fits(area, layout::kCommandData + data.size()))
        return false;
    const auto bytes = header.encode();
    m_memory.write(area + layout::kCommandRecord, bytes);
    if (!data.empty())
        m_memory.write(area + layout::kCommandData, data);
    return true;
}

// --- interrupt and DPCs ---------------------------------------------------------------------

namespace {

std::string hexCode(uint32_t code)
{
    // The array has room for "0x", eight digits and the terminator. %08X of a 32-bit code prints
    // exactly eight digits: 0x2A gives 0x0000002A.
    char text[sizeof "0x00000000"];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

} // namespace

// Returns false when the bridge shows no doorbell interrupt, so that another device on a shared
// PCI line can claim it. An active interrupt with an empty doorbell is claimed, but starts
// nothing.
bool TovexDevice::serviceInterrupt()
{
    if (!(m_plx.read(plx::kInterruptControl) & plx::kDoorbellInterruptActive))
        return false;
    const uint32_t doorbell = m_plx.read(plx::kLocalToPciDoorbell);
    if (doorbell == 0)
        return true;
    // Init events have no acknowledge: the boot code may put the next one in the mailboxes as
    // soon as the doorbell is cleared, so the mailboxes are read here, before it is.
    if (doorbell & l2p::kInitEvent) {
        // A board held in reset posts nothing: what the mailboxes hold then is from before it.
        const bool inReset = (m_plx.read(plx::kControl) & plx::kLocalBusReset) != 0;
        // Each event is stored with the reset generation and the reset line as they are now.
        // initEventDpc runs later, when a new reset may have begun, and needs both to tell old
        // messages from current ones.
        m_initEvents.push_back(
            {{m_plx.mailbox(plx::kMailbox1), m_plx.mailbox(plx::kMailbox2), m_plx.mailbox(plx::kMailbox3)},
             m_resetGeneration.load(),
             inReset});
    }
    // Notes how many commands had been rung by the time of this acknowledge. Read later, in the
    // DPC, the count could include a command rung in between, which would then pass for taken.
    if (doorbell & l2p::kBoardCommandAck)
        m_boardAckRings.store(m_boardChannel.GetCommandQ().ringCount(), std::memory_order_release);
    // Writes back just the bits that were read. A bit the board raises after that read is not
    // among them, so it stays pending and brings another interrupt.
    m_plx.write(plx::kLocalToPciDoorbell, doorbell);
    // Acknowledges stand before events, so when one interrupt carries both, the take of a command
    // is queued for handling ahead of its response.
    static constexpr std::pair<uint32_t, DpcIndex> kOrder[] = {
        {l2p::kChannelCommandAck, ChannelCommandAck}, {l2p::kChannelEvent, ChannelEvent},
        {l2p::kBoardCommandAck, BoardCommandAck},     {l2p::kBoardEvent, BoardEvent},
        {l2p::kInitEvent, InitEvent},                 {l2p::kFlashWriteDone, FlashDone},
        {l2p::kAudioPlay, AudioPlay},                 {l2p::kAudioRecord, AudioRecord},
    };
    for (const auto& [bit, dpc] : kOrder)
        if (doorbell & bit)
            (void)m_dpcs[dpc].insert();
    return true;
}

// Copies one record out of board memory into the caller's. The fit test assumes the longest
// possible data, so the length the board states cannot lead outside the window.
bool TovexDevice::readRecord(uint32_t area, BoardRecord& record)
{
    if (!pointersValid() || !m_memory.fits(area + uint64_t{layout::kEventData}, kMaxCommandData))
        return false;
    std::array<uint8_t, tovex_h2b_command_tag::kSize> header{};
    m_memory.read(area + layout::kEventRecord, header);
    record.header = tovex_h2b_command_tag::decode(header);
    const uint32_t length = record.header.length & tovex_h2b_command_tag::kBoardLengthMask;
    // A longer record is counted and cut, not refused: one that is 8 bytes over the limit loses
    // its last 8 bytes.
    if (length > kMaxCommandData)
        ++m_recordsCut;
    record.dataLength = static_cast<uint16_t>(std::min<uint32_t>(length, kMaxCommandData));
    if (record.dataLength)
        m_memory.read(area + layout::kEventData, std::span<uint8_t>(record.data.data(), record.dataLength));
    return true;
}

void TovexDevice::channelCommandAckDpc()
{
    uint32_t changed = 0;
    m_interrupt.synchronize([this, &changed] {
        const uint32_t now = m_plx.mailbox(plx::kMailbox5);
        // The board signals by toggling a bit, so the exclusive-or with the last value shows which
        // channels moved. Last 0x0005 and now 0x0006 give 0x0003: channels 0 and 1. Reading and
        // remembering happen in one synchronized step, so that no toggle falls between them.
        changed = now ^ m_lastMailbox5;
        m_lastMailbox5 = now;
    });
    // A channel whose bit seems unchanged may have been toggled twice (two takes between two
    // looks); one waiting for the take of a cancelled command is looked at all the same.
    for (unsigned i = 0; i < kLineChannelCount; ++i) {
        CommandIRPQueue& queue = m_channels[i]->GetCommandQ();
        if ((changed & (1u << i)) || queue.awaitingTake())
            queue.CommandTaken();
    }
}

void TovexDevice::channelEventDpc()
{
    uint32_t changed = 0;
    m_interrupt.synchronize([this, &changed] {
        const uint32_t now = m_plx.mailbox(plx::kMailbox7);
        changed = now ^ m_lastMailbox7;
        m_lastMailbox7 = now;
    });
    for (unsigned i = 0; i < kLineChannelCount; ++i) {
        if (!(changed & (1u << i)))
            continue;
        // The record type decides the queue: responses go to the channel's command queue and
        // call-control events to its event queue. Other types are dropped, but still acknowledged
        // below.
        Channel& channel = *m_channels[i];
        BoardRecord record;
        if (!readRecord(channel.area(), record))
            continue;
        switch (record.header.type) {
        case recordType::kResponseChannel:
        case recordType::kResponseVoiceBus: channel.GetCommandQ().ProcessResponse(record); break;
        case recordType::kCallControlEvent: channel.GetEventQ().ProcessEvent(record); break;
        default: break;
        }
    }
    // Sent after the loop, when the records have been copied out of their areas. A channel whose
    // record could not be read is acknowledged too, since changed still holds its bit.
    m_plx.toggleEventAcknowledgeBits(changed & kAllLineChannels);
    m_plx.ringChannelEventAcknowledge();
}

void TovexDevice::boardCommandAckDpc()
{
    // The board channel shows no level of its takes: only an acknowledge seen after the current
    // command was rung is its take.
    m_boardChannel.GetCommandQ().CommandTaken(m_boardAckRings.load(std::memory_order_acquire));
}

// The board channel's version of channelEventDpc. It has a single record area, so there are no
// bits to compare, and the acknowledge is rung whether or not the record could be read.
void TovexDevice::boardEventDpc()
{
    BoardRecord record;
    if (readRecord(m_boardChannel.area(), record)) {
        switch (record.header.type) {
        case recordType::kResponseChannel:
        case recordType::kResponseVoiceBus: m_boardChannel.GetCommandQ().ProcessResponse(record); break;
        case recordType::kCallControlEvent: m_boardChannel.GetEventQ().ProcessEvent(record); break;
        case recordType::kTraceEvent:
            // The counter notes a trace longer than the client's structure holds. The record
            // itself goes on to the queue unchanged.
            if (record.dataLength > kTraceDataSize)
                ++m_tracesCut;
            m_boardChannel.GetTraceEventQ().ProcessEvent(record);
            break;
        default: break;
        }
    }
    m_plx.ringBoardEventAcknowledge();
}

void TovexDevice::initEventDpc()
{
    std::deque<ReadInitEvent> events;
    // Swapping empties the shared list in one short synchronized step. The events are then handled
    // in arrival order without holding off the service routine.
    m_interrupt.synchronize([this, &events] { events.swap(m_initEvents); });
    for (const ReadInitEvent& read : events) {
        // A message the board posted before the reset in progress (a late answer of the step the
        // reset replaced, the application's trailing port mask) would otherwise be taken for
        // the reset's own answer, and the board's real one then dropped as kept.
        if (read.inReset || read.resetGeneration != m_resetGeneration.load()) {
            ++m_staleInitEvents;
            writeErrorLogEntry(m_driver, m_deviceObject, kMessageStaleInitEvent, STATUS_SUCCESS, kErrorLogUniqueValue,
                               {}, {hexCode(read.event.code)});
            continue;
        }
        processInitEvent(read.event);
    }
}

void TovexDevice::processInitEvent(const TOVEX_INIT_EVENT& event)
{
    const uint32_t code = event.code;
    const uint32_t data1 = event.data1;
    const uint32_t data2 = event.data2;
    // The event's effects come first: the step it answers may be followed at once by a request
    // that depends on them (a command right after the application starts).
    switch (code) {
    // A passed boot means new boot code is running, so the pointers, the channel areas and the
    // mailbox copies are set up again from scratch. A table that fails its check turns the passed
    // boot into BootFailed.
    case kInitBootPassed:
        if (readPointers()) {
            initializeChannels();
            m_plx.initializeDma();
            clearMailboxes();
            m_boardState = static_cast<uint32_t>(BoardStateValue::BootCodeReady);
        } else {
            m_boardState = static_cast<uint32_t>(BoardStateValue::BootFailed);
        }
        // Reached on both outcomes: a command sent before the boot will get no answer from the new
        // boot code.
        abortCommands();
        break;
    case kInitBootFailed:
        m_boardState = static_cast<uint32_t>(BoardStateValue::BootFailed);
        abortCommands();
        break;
    case kInitProgress:
    case kInitProgress2: m_substate = data1; break;
    case kInitApplicationRunning:
        // The mailboxes go to zero before events are switched on, so that the first toggles of the
        // application are compared with 0.
        clearMailboxes();
        m_plx.eventsOn();
        // Without valid pointers the state does not move to ApplicationRunning, so commandPathOpen
        // stays false and commands are still refused.
        if (pointersValid())
            m_boardState = static_cast<uint32_t>(BoardStateValue::ApplicationRunning);
        break;
    default: break;
    }
    // Codes without a case above, and progress codes too, are passed on as well: the queue decides
    // whether the event ends its current request.
    m_board.initQueue().ProcessEvent(code, data1, data2);
}

// The board's answer comes back in mailbox 1, the same register prepareFlashWrite uses to send the
// section number.
void TovexDevice::flashDoneDpc() { m_board.infoQueue().ProcessResponse(m_plx.mailbox(plx::kMailbox1)); }

// Reads the control record that tells which half of the audio buffer is due and how its frames are
// laid out. False means there is nothing to do this time. The callers use half as an array index
// without another test, so the range check here must stay.
bool TovexDevice::readAudioControl(uint32_t offset, AudioControlRecord& record, uint32_t& host)
{
    if (!pointersValid())
        return false;
    host = pointers().hostInterface();
    // The pointers are checked to hold the whole host-interface area when they are read.
    if (!m_memory.fits(uint64_t{host}, layout::kHostInterfaceSize))
        return false;
    std::array<uint8_t, AudioControlRecord::kSize> bytes{};
    m_memory.read(uint64_t{host} + offset, bytes);
    record = AudioControlRecord::decode(bytes);
    // A half index other than 0 or 1 is the board's way of saying "nothing this time".
    if (record.half >= kAudioHalfCount)
        return false;
    if (!record.usable()) {
        ++m_audioHalvesSkipped;
        return false;
    }
    return true;
}

void TovexDevice::audioPlayDpc()
{
    AudioControlRecord control;
    uint32_t host = 0;
    if (!readAudioControl(layout::kPlayControl, control, host))
        return;
    // Builds the whole half in host memory and sends it to the board in one write at the end.
    AudioHalf& half = m_playStaging[control.half];
    const size_t bytes = static_cast<size_t>(control.halfBytes());
    // Columns of no channel present go out as silence too.
    std::fill_n(half.begin(), bytes, mulaw::kSilence);
    unsigned column = 0;
    // Frames hold one byte per channel in the mask, without gaps for absent ones. Mask 0x0005 puts
    // channel 0 in column 0 and channel 2 in column 1, so sample n of channel 2 lies at n *
    // bytesPerFrame + 1.
    for (unsigned i = 0; i < kLineChannelCount; ++i) {
        if (!(control.mask & (1u << i)))
            continue;
        m_channels[i]->GetPlayQ().Play(half.data() + column, control.bytesPerFrame, control.samplesPerChannel);
        ++column;
    }
    // The two halves lie one behind the other on the board: half 1 starts kAudioHalfSize bytes
    // after kPlayAudio.
    if (bytes)
        m_memory.write(uint64_t{host} + layout::kPlayAudio + uint64_t{control.half} * layout::kAudioHalfSize,
                       std::span<const uint8_t>(half.data(), bytes));
}

// The mirror image of audioPlayDpc: the half is copied from the board first and its columns are
// then given to the channels' record queues. Columns are counted by the mask in the same way, so
// the two loops must be changed together.
void TovexDevice::audioRecordDpc()
{
    AudioControlRecord control;
    uint32_t host = 0;
    if (!readAudioControl(layout::kRecordControl, control, host))
        return;
    AudioHalf& half = m_recordStaging[control.half];
    const size_t bytes = static_cast<size_t>(control.halfBytes());
    if (bytes)
        m_memory.read(uint64_t{host} + layout::kRecordAudio + uint64_t{control.half} * layout::kAudioHalfSize,
                      std::span<uint8_t>(half.data(), bytes));
    unsigned column = 0;
    for (unsigned i = 0; i < kLineChannelCount; ++i) {
        if (!(control.mask & (1u << i)))
            continue;
        m_channels[i]->GetRecordQ().Record(half.data() + column, control.bytesPerFrame, control.samplesPerChannel);
        ++column;
    }
}

// --- dispatch -------------------------------------------------------------------------------

NtStatus TovexDevice::dispatch(Irp& irp)
{
    // These four pass even while the device is stopped, so that clients can still close their
    // handles. They are not counted in m_inDispatch either.
    switch (irp.majorFunction()) {
    case MajorFunction::Create:
    case MajorFunction::Close:
    case MajorFunction::Cleanup:
    case MajorFunction::Shutdown: return dispatchAccepted(irp);
    default: break;
    }
    // A device being stopped or torn down takes no new work: what its queues hold is about to
    // be cancelled, and its ranges unmapped.
    struct InDispatch {
        TovexDevice& device;
        explicit InDispatch(TovexDevice& d) : device(d)
        {
            std::lock_guard lock(device.m_dispatchLock);
            ++device.m_inDispatch;
        }
        ~InDispatch()
        {
            // The notification is sent with the lock held. stopDevice cannot return from its wait,
            // and the device cannot be destroyed, before this thread has finished with the
            // condition variable.
            std::lock_guard lock(device.m_dispatchLock);
            if (--device.m_inDispatch == 0)
                device.m_dispatchDone.notify_all();
        }
    } inDispatch(*this);
    // This test has to come after the count was raised. The other way round, a request could pass
    // the open gate and then be missed by a stop that found the count at 0.
    if (!m_accepting.load()) {
        irp.complete(STATUS_DEVICE_NOT_READY, 0);
        return STATUS_DEVICE_NOT_READY;
    }
    return dispatchAccepted(irp);
}

// Requests given to a queue or a sub-dispatcher return from inside the switch. What leaves the
// switch is completed at the bottom, with success for create, close and shutdown.
NtStatus TovexDevice::dispatchAccepted(Irp& irp)
{
    NtStatus status = STATUS_SUCCESS;
    switch (irp.majorFunction()) {
    case MajorFunction::Create:
    case MajorFunction::Close:
    case MajorFunction::Shutdown: break;
    case MajorFunction::Cleanup: return dispatchCleanup(irp);
    case MajorFunction::DeviceControl: return dispatchControl(irp, false);
    case MajorFunction::InternalDeviceControl: return dispatchControl(irp, true);
    case MajorFunction::Read:
    case MajorFunction::Write:
        // The key names the line channel whose audio the request carries.
        if (irp.key() < kLineChannelCount) {
            Channel& line = *m_channels[irp.key()];
            return irp.majorFunction() == MajorFunction::Read ? line.GetRecordQ().queue(irp)
                                                              : line.GetPlayQ().queue(irp);
        }
        status = STATUS_INVALID_PARAMETER;
        break;
    default: status = STATUS_NOT_IMPLEMENTED; break;
    }
    irp.complete(status, 0);
    return status;
}

// Remembers which file last armed a channel's events, so that tellForeign can notice another one
// interfering. Index 16, the board channel, has an entry too. Requests without a file come from
// the kernel and are not recorded.
void TovexDevice::noteArmed(unsigned index, const Irp& irp)
{
    const FileObject* file = irp.fileObject();
    if (!file || index > kLineChannelCount)
        return;
    SpinLockGuard lock(m_armerLock);
    m_armers[index] = {file, file->requestor().pid};
}

// Logs and counts a control that comes from a file other than the channel's armer. It only
// reports: the request goes ahead either way. The entry is copied under the lock, so that the log
// is written without holding it.
void TovexDevice::tellForeign(unsigned index, const Irp& irp, const char* what)
{
    const FileObject* file = irp.fileObject();
    if (!file || index > kLineChannelCount)
        return;
    Armer armer;
    {
        SpinLockGuard lock(m_armerLock);
        armer = m_armers[index];
    }
    if (!armer.file || armer.file == file)
        return;
    ++m_foreignControls;
    const unsigned number = index == kLineChannelCount ? kBoardChannelNumber : index;
    writeErrorLogEntry(m_driver, m_deviceObject, kMessageForeignChannelControl, STATUS_SUCCESS, kErrorLogUniqueValue,
                       {},
                       {std::to_string(number), what, std::to_string(file->requestor().pid), std::to_string(armer.pid)});
}

NtStatus TovexDevice::dispatchCleanup(Irp& irp)
{
    FileObject* file = irp.fileObject();
    {
        // A closing file must not stay in the table. The entries are bare pointers, and a later
        // file object at the same address would be taken for the old armer.
        SpinLockGuard lock(m_armerLock);
        for (Armer& armer : m_armers)
            if (armer.file == file)
                armer = {};
    }
    m_board.CleanUp(file);
    for (auto& channel : m_channels)
        channel->CleanUp(file);
    m_boardChannel.CleanUp(file);
    irp.complete(STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

// checkControl touches no queue, so a refused request is completed right here. For the queued
// targets, the queue's own status is returned as it is.
NtStatus TovexDevice::dispatchControl(Irp& irp, bool internal)
{
    const Route route = checkControl(irp, internal);
    if (route.status != STATUS_SUCCESS) {
        irp.complete(route.status, 0);
        return route.status;
    }
    switch (route.target) {
    case Target::Info: return m_board.infoQueue().queue(irp);
    case Target::Init: return m_board.initQueue().queue(irp);
    case Target::Command: return channel(route.channel).GetCommandQ().queue(irp);
    case Target::Event:
        // A second waiter is refused busy: the first one's file stays the channel's armer.
        if (!channel(route.channel).GetEventQ().hasWaiter())
            noteArmed(route.channel, irp);
        return channel(route.channel).GetEventQ().queue(irp);
    case Target::Trace: return m_boardChannel.GetTraceEventQ().queue(irp);
    // This test runs in the caller's own thread and bypasses the queues, which is why its pass
    // count is capped.
    case Target::Immediate: {
        const NtStatus status = runTest1(irp);
        irp.complete(status, 0);
        return status;
    }
    }
    irp.complete(STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
}

// Checks a write whose buffer holds the offset, the length and then the data. For an FPGA image
// the offset is relative to the logic region: offset 0x100 with a region at 0x20000 means board
// address 0x20100.
TovexDevice::Route TovexDevice::checkMemoryWrite(Irp& irp, bool fpgaImage)
{
    const uint32_t in = irp.inputLength();
    if (in < TOVEX_MEM_XFER::kHeaderSize)
        return {STATUS_BUFFER_TOO_SMALL};
    const uint8_t* buffer = irp.systemBuffer();
    const uint32_t offset = u32At(buffer, 0);
    const uint32_t length = u32At(buffer, sizeof(uint32_t));
    // The sum is taken in 64 bits. In 32 bits a length near 0xFFFFFFFF would wrap to a small
    // number and pass as fitting the buffer.
    if (uint64_t{in} < uint64_t{TOVEX_MEM_XFER::kHeaderSize} + length)
        return {STATUS_BUFFER_TOO_SMALL};
    if (length < 1 || length > TOVEX_MEM_XFER::kMaxLength)
        return {STATUS_INVALID_PARAMETER};
    uint64_t destination = offset;
    if (fpgaImage) {
        // The image goes into the logic region only: a malformed one must not reach the host
        // interface or the pointer table.
        if (!pointersValid())
            return {STATUS_DEVICE_NOT_READY};
        const BoardPointers board = pointers();
        if (uint64_t{offset} + length > board.fpgaSize())
            return {STATUS_INVALID_PARAMETER};
        destination = uint64_t{board.fpgaStart()} + offset;
    }
    if (!insideWindow(destination, length, m_memory.memoryLength()))
        return {STATUS_INVALID_PARAMETER};
    return {STATUS_SUCCESS, Target::Info};
}

// The window's length comes from the caller, so the same check serves board memory and flash. The
// output buffer must hold the full length asked for, as reads are not shortened.
TovexDevice::Route TovexDevice::checkMemoryRead(Irp& irp, uint64_t window)
{
    if (irp.inputLength() < TOVEX_MEM_XFER::kHeaderSize)
        return {STATUS_BUFFER_TOO_SMALL};
    const uint32_t offset = u32At(irp.systemBuffer(), 0);
    const uint32_t length = u32At(irp.systemBuffer(), sizeof(uint32_t));
    if (length < 1 || length > TOVEX_MEM_XFER::kMaxLength)
        return {STATUS_INVALID_PARAMETER};
    if (irp.outputLength() < length)
        return {STATUS_BUFFER_TOO_SMALL};
    if (!insideWindow(offset, length, window))
        return {STATUS_INVALID_PARAMETER};
    return {STATUS_SUCCESS, Target::Info};
}

TovexDevice::Route TovexDevice::checkFlashWrite(Irp& irp)
{
    const uint32_t in = irp.inputLength();
    // The output must be exactly one word, the place for the board's flash-done answer.
    if (in < TOVEX_FLASH_XFER::kHeaderSize || irp.outputLength() != sizeof(uint32_t))
        return {STATUS_BUFFER_TOO_SMALL};
    const uint8_t* buffer = irp.systemBuffer();
    const uint32_t section = u32At(buffer, 0);
    const uint32_t offset = u32At(buffer, sizeof(uint32_t));
    const uint32_t length = u32At(buffer, 2 * sizeof(uint32_t));
    if (uint64_t{in} < uint64_t{TOVEX_FLASH_XFER::kHeaderSize} + length)
        return {STATUS_BUFFER_TOO_SMALL};
    if (!pointersValid())
        return {STATUS_DEVICE_NOT_READY};
    const BoardPointers board = pointers();
    // The data is staged in the board's flash buffer first, so that buffer's size limits one
    // request. A length of 0 passes, and prepareFlashWrite then sends the mailboxes without any
    // data.
    if (length > board.flashBufferSize())
        return {STATUS_INVALID_PARAMETER};
    if (section < kFirstFlashSection || section > kLastFlashSection)
        return {STATUS_INVALID_PARAMETER};
    const uint64_t window = m_memory.memoryLength();
    if (!insideWindow(offset, length, window))
        return {STATUS_INVALID_PARAMETER};
    // Where the data really goes: the flash buffer (inside the window once the pointers are valid).
    if (uint64_t{board.flashBufferStart()} + length > window)
        return {STATUS_INVALID_PARAMETER};
    return {STATUS_SUCCESS, Target::Info};
}

TovexDevice::Route TovexDevice::checkSendCommand(Irp& irp)
{
    const uint32_t in = irp.inputLength();
    if (in < TOVEX_COMMAND::kHeaderSize)
        return {STATUS_BUFFER_TOO_SMALL};
    if (!commandPathOpen())
        return {STATUS_DEVICE_NOT_READY};
    TOVEX_COMMAND command;
    TOVEX_COMMAND::decode(std::span<const uint8_t>(irp.systemBuffer(), TOVEX_COMMAND::kHeaderSize), command);
    if (uint64_t{in} < uint64_t{TOVEX_COMMAND::kHeaderSize} + command.length)
        return {STATUS_BUFFER_TOO_SMALL};
    if (irp.outputLength() < TOVEX_RESPONSE::kHeaderSize || command.length > kMaxCommandData)
        return {STATUS_INVALID_PARAMETER};
    if (command.kind != kCommandKindChannel && command.kind != kCommandKindVoiceBus)
        return {STATUS_INVALID_PARAMETER};
    unsigned index = 0;
    // Accepts 0 to 16 and the board id 0xFFFF, while 17 to 0xFFFE are refused. After this test
    // channelIndex cannot fail, so its result is not looked at.
    if (command.channel > kBoardChannelNumber && command.channel != kBoardChannelId)
        return {STATUS_INVALID_PARAMETER};
    channelIndex(command.channel, index);
    return {STATUS_SUCCESS, Target::Command, index};
}

TovexDevice::Route TovexDevice::checkAudio(Irp& irp)
{
    const uint32_t code = irp.ioControlCode();
    const uint8_t* buffer = irp.systemBuffer();
    const bool setFormat = code == IOCTL_TOVEX_SET_PLAY_FORMAT || code == IOCTL_TOVEX_SET_RECORD_FORMAT;
    const bool counter = code == IOCTL_TOVEX_GET_PLAY_COUNTER || code == IOCTL_TOVEX_GET_RECORD_COUNTER;
    // Setting a format takes two input words, the channel and the format. The other audio codes
    // take the channel alone, and the counters also need one output word.
    const uint32_t needed = setFormat ? 2 * sizeof(uint32_t) : sizeof(uint32_t);
    if (irp.inputLength() < needed || (counter && irp.outputLength() < sizeof(uint32_t)))
        return {STATUS_BUFFER_TOO_SMALL};
    if (u32At(buffer, 0) >= kLineChannelCount)
        return {STATUS_INVALID_PARAMETER};
    if (setFormat && u32At(buffer, sizeof(uint32_t)) >= kAudioFormatCount)
        return {STATUS_INVALID_PARAMETER};
    return {STATUS_SUCCESS, Target::Info};
}

// Decides for each code whether its buffers fit and where it goes, without changing the request or
// the board. The handlers read the buffers on the strength of these tests, so a code added here
// needs its full length check.
TovexDevice::Route TovexDevice::checkControl(Irp& irp, bool internal)
{
    const uint32_t code = irp.ioControlCode();
    const uint32_t in = irp.inputLength();
    const uint32_t out = irp.outputLength();
    const uint8_t* buffer = irp.systemBuffer();
    auto atLeast = [](uint32_t have, uint32_t need, Target target = Target::Info) {
        return have >= need ? Route{STATUS_SUCCESS, target} : Route{STATUS_BUFFER_TOO_SMALL};
    };
    // Changes a successful route only, so a buffer that is too small is reported as such even when
    // the board has no valid pointers.
    auto needsPointers = [this](Route route) {
        if (route.status == STATUS_SUCCESS && !pointersValid())
            route.status = STATUS_DEVICE_NOT_READY;
        return route;
    };

    // Privilege is tested before the buffers, so an unprivileged requestor gets
    // STATUS_ACCESS_DENIED however the request is formed.
    if (isBoardChanging(code) && !privileged(irp))
        return {STATUS_ACCESS_DENIED};

    switch (code) {
    case IOCTL_TOVEX_GET_REVISION: return atLeast(out, sizeof(uint32_t));
    case IOCTL_TOVEX_RESET_BOARD:
        if (in < sizeof(uint32_t) || out < TOVEX_INIT_EVENT::kSize || u32At(buffer, 0) >= kResetModeCount)
            return {STATUS_INVALID_PARAMETER};
        return {STATUS_SUCCESS, Target::Init};
    case IOCTL_TOVEX_ENABLE_BOARD: return {STATUS_SUCCESS, Target::Info};
    case IOCTL_TOVEX_GET_NUM_CHANNELS: return needsPointers(atLeast(out, sizeof(uint32_t)));
    case IOCTL_TOVEX_GET_SERIAL_NUM: return atLeast(out, 2 * sizeof(uint32_t));
    case IOCTL_TOVEX_WR_DRAM: return checkMemoryWrite(irp, false);
    case IOCTL_TOVEX_RD_DRAM: return checkMemoryRead(irp, m_memory.memoryLength());
    case IOCTL_TOVEX_WR_FLASH: return checkFlashWrite(irp);
    case IOCTL_TOVEX_RD_FLASH: return checkMemoryRead(irp, m_memory.flashLength());
    case IOCTL_TOVEX_START_MICRO:
    case IOCTL_TOVEX_PROGRAM_FPGA:
        if (in != 2 * sizeof(uint32_t) || out != sizeof(uint32_t))
            return {STATUS_BUFFER_TOO_SMALL};
        return {STATUS_SUCCESS, Target::Init};
    case IOCTL_TOVEX_SEND_COMMAND: return checkSendCommand(irp);
    case IOCTL_TOVEX_INIT_CMD_EVT_QUEUE:
    case IOCTL_TOVEX_GET_CMD_EVT: {
        if (in < sizeof(uint32_t))
            return {STATUS_BUFFER_TOO_SMALL};
        unsigned index = 0;
        if (!channelIndex(u32At(buffer, 0), index))
            return {STATUS_INVALID_PARAMETER};
        // Initializing a queue needs neither an output buffer nor valid pointers, so it leaves
        // before those tests. Waiting for an event needs both, and goes to the event queue with
        // the channel's index.
        if (code == IOCTL_TOVEX_INIT_CMD_EVT_QUEUE)
            return {STATUS_SUCCESS, Target::Info};
        if (out < TOVEX_EVENT::kSize)
            return {STATUS_BUFFER_TOO_SMALL};
        return needsPointers({STATUS_SUCCESS, Target::Event, index});
    }
    case IOCTL_TOVEX_STOP_EVENT:
        if (in < sizeof(uint32_t))
            return {STATUS_BUFFER_TOO_SMALL};
        // Stricter than channelIndex: 16 names the board channel here, but 0xFFFF is refused.
        if (u32At(buffer, 0) > kBoardChannelNumber)
            return {STATUS_INVALID_PARAMETER};
        return {STATUS_SUCCESS, Target::Info};
    case IOCTL_TOVEX_WR_FPGA_IMAGE: return checkMemoryWrite(irp, true);
    case IOCTL_TOVEX_WR_EEPROM:
        // EEPROM transfers go in 16-bit halves up to 256 bytes, so 6 bytes pass while 7 and 258
        // are refused. A length of 0 passes.
        if (in > vpd::kMaxBytes || in % vpd::kHalfStep)
            return {STATUS_INVALID_BUFFER_SIZE};
        return {STATUS_SUCCESS, Target::Info};
    case IOCTL_TOVEX_RD_EEPROM:
        if (out > vpd::kMaxBytes || out % vpd::kHalfStep)
            return {STATUS_INVALID_BUFFER_SIZE};
        return {STATUS_SUCCESS, Target::Info};
    case IOCTL_TOVEX_GET_CONFIG_INF: return needsPointers(atLeast(out, TOVEX_CONFIG_INFO::kSize));
    case IOCTL_TOVEX_GET_STATE_BOARD: return atLeast(out, TOVEX_BOARD_STATE::kSize);
    case IOCTL_TOVEX_GET_TRACE_EVENT: return needsPointers(atLeast(out, TOVEX_TRACE_EVENT::kSize, Target::Trace));
    case IOCTL_TOVEX_GET_POST_RESULT: return atLeast(out, TOVEX_INIT_EVENT::kSize);
    case IOCTL_TOVEX_GET_SUBSYSTEMID: return atLeast(out, sizeof(uint32_t));
    case IOCTL_TOVEX_TEST1: return atLeast(in, sizeof(uint32_t), Target::Immediate);
    // The board's flash-done answer is written into it.
    case IOCTL_TOVEX_TEST2: return atLeast(out, sizeof(uint32_t));
    default:
        // Audio codes are accepted as internal requests only; as an ordinary device control they
        // end as an unknown code.
        if (internal && isAudioCode(code)) {
            // The service's own components, or a peer the service lets stand in for one.
            if (!privileged(irp))
                return {STATUS_ACCESS_DENIED};
            return checkAudio(irp);
        }
        return {STATUS_INVALID_PARAMETER};
    }
}

// --- handlers -------------------------------------------------------------------------------

NtStatus TovexDevice::runTest1(Irp& irp)
{
    const uint32_t count = std::min(u32At(irp.systemBuffer(), 0), test1::kMaxCount);
    if (!m_memory.fits(test1::kOffset, test1::kBufferBytes))
        return STATUS_INVALID_PARAMETER;
    auto* words = static_cast<uint32_t*>(allocatePool(test1::kBufferBytes)); // zeroed
    if (!words)
        return STATUS_NO_MEMORY;
    for (uint32_t i = 0; i < test1::kPatternWords; ++i)
        words[i] = i | test1::kPattern;
    std::vector<uint8_t> bytes(test1::kBufferBytes);
    // The words are laid out low byte first, so the board receives the same bytes whatever the
    // host's byte order.
    for (uint32_t i = 0; i < test1::kBufferBytes / sizeof(uint32_t); ++i)
        for (size_t b = 0; b < sizeof(uint32_t); ++b)
            bytes[i * sizeof(uint32_t) + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    for (uint32_t pass = 0; pass < count; ++pass)
        m_memory.write(test1::kOffset, bytes);
    (void)m_plx.read(plx::kInterruptControl);
    if (m_pciConfig) {
        PciHeader header{};
        (void)m_pciConfig->readHeader(header);
    }
    freePool(words);
    return STATUS_SUCCESS;
}

// Stages the data and its description but does not start the write; ringFlashWrite does that. The
// pointers are tested again, because the board may have rebooted since checkFlashWrite looked at
// them.
bool TovexDevice::prepareFlashWrite(Irp& irp)
{
    if (!pointersValid())
        return false;
    const uint8_t* buffer = irp.systemBuffer();
    const uint32_t section = u32At(buffer, 0);
    const uint32_t offset = u32At(buffer, sizeof(uint32_t));
    const uint32_t length = u32At(buffer, 2 * sizeof(uint32_t));
    const BoardPointers board = pointers();
    if (!m_memory.fits(board.flashBufferStart(), length))
        return false;
    if (length)
        m_memory.write(board.flashBufferStart(), std::span<const uint8_t>(buffer + TOVEX_FLASH_XFER::kHeaderSize, length));
    m_plx.setMailbox(plx::kMailbox1, section);
    m_plx.setMailbox(plx::kMailbox2, offset);
    m_plx.setMailbox(plx::kMailbox3, length);
    return true;
}

// Mailbox 0 carries the command, so it must be written after prepareFlashWrite has filled the
// flash buffer and mailboxes 1 to 3.
void TovexDevice::ringFlashWrite()
{
    m_plx.setMailbox(plx::kMailbox0, bootCommand::kWriteFlash);
}

// Puts the board in reset. Hold mode leaves it there and succeeds at once; the other modes return
// STATUS_PENDING and let releaseReset start the boot.
NtStatus TovexDevice::resetBoard(Irp& irp)
{
    const uint32_t mode = u32At(irp.systemBuffer(), 0);
    // Whatever the board held is lost: commands in flight and a flash write in progress.
    m_boardState = static_cast<uint32_t>(BoardStateValue::Starting);
    abortCommands();
    m_board.infoQueue().BoardReset();
    if (mode == kResetModeHold) {
        // Raising the generation cancels the release of an earlier reset still in its delay, which
        // would otherwise let the held board go.
        m_resetGeneration.fetch_add(1);
        m_plx.setLocalBusReset(true);
        putU32(irp, 0, 0);
        irp.setInformation(sizeof(uint32_t));
        return STATUS_SUCCESS;
    }
    m_substate = 0;
    m_plx.setLocalBusReset(true);
    // The reset is held for a while; no thread of the queue (nor the client's dispatch that
    // started it) waits for that: the device's worker releases it, and the board's init event
    // completes the request.
    const uint64_t generation = m_resetGeneration.fetch_add(1) + 1;
    std::shared_ptr<WorkItem> item = WorkItem::allocate(m_deviceObject);
    if (!item) {
        // Without a worker item nobody would release the board later, so the reset is lifted
        // before the request fails.
        m_plx.setLocalBusReset(false);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    item->queue([this, generation, mode] { releaseReset(generation, mode); }, m_workQueue);
    return STATUS_PENDING;
}

// Runs on the device's worker. The generation is compared after the delay, because a newer reset
// or a stop can come in while it sleeps.
void TovexDevice::releaseReset(uint64_t generation, uint32_t mode)
{
    delayExecution(kResetSettleMs);
    if (m_resetGeneration.load() != generation)
        return; // a later reset holds the board now, or the device is stopping
    // The boot command is placed while the board is still in reset, so that the boot code finds it
    // there when it starts.
    m_plx.setMailbox(plx::kMailbox0, mode == kResetModeFullPost ? bootCommand::kFullBoot : bootCommand::kQuickBoot);
    m_plx.setLocalBusReset(false);
}

// Starts a step that the board answers with an init event. STATUS_PENDING leaves the request open
// until processInitEvent passes that event to the queue. In each case mailbox 0, the command, is
// written after its arguments.
NtStatus TovexDevice::runInitHandler(Irp& irp)
{
    const uint8_t* buffer = irp.systemBuffer();
    switch (irp.ioControlCode()) {
    case IOCTL_TOVEX_RESET_BOARD: return resetBoard(irp);
    case IOCTL_TOVEX_PROGRAM_FPGA:
        m_plx.setMailbox(plx::kMailbox1, u32At(buffer, 0));
        m_plx.setMailbox(plx::kMailbox2, u32At(buffer, sizeof(uint32_t)));
        m_plx.setMailbox(plx::kMailbox0, bootCommand::kProgramFpga);
        return STATUS_PENDING;
    case IOCTL_TOVEX_START_MICRO:
        m_plx.setMailbox(plx::kMailbox2, u32At(buffer, sizeof(uint32_t)));
        m_plx.setMailbox(plx::kMailbox1, u32At(buffer, 0));
        m_plx.setMailbox(plx::kMailbox0, bootCommand::kStartApplication);
        return STATUS_PENDING;
    default: return STATUS_INVALID_PARAMETER;
    }
}

// Waits for the flag to reach the wanted level: set after a read was started, clear after a write.
// It sleeps before each look, so the first answer takes at least one interval. A failed
// configuration read ends the wait as false.
bool TovexDevice::waitVpdFlag(bool set, uint32_t polls, uint32_t intervalMs)
{
    for (uint32_t poll = 0; poll < polls; ++poll) {
        delayExecution(intervalMs);
        uint16_t flag = 0;
        if (m_pciConfig->read16(vpd::kAddress, flag) != STATUS_SUCCESS)
            return false;
        if (((flag & vpd::kFlag) != 0) == set)
            return true;
    }
    return false;
}

// Writes the input one dword at a time and then has the bridge reload the EEPROM. Any failure
// stops the loop, so the dwords before it stay written. An empty input writes nothing but still
// causes the reload.
NtStatus TovexDevice::writeEeprom(Irp& irp)
{
    if (!m_pciConfig)
        return STATUS_UNSUCCESSFUL;
    const uint32_t length = irp.inputLength();
    const uint8_t* input = irp.systemBuffer();
    // The protection boundary is set to 0 for the writes. Each exit below has to put the saved
    // value back, the error paths included.
    const uint16_t boundary = m_plx.read16(plx::kProtectBoundary);
    m_plx.write16(plx::kProtectBoundary, 0);
    for (uint32_t address = 0; address < length; address += vpd::kStep) {
        ByteReader in(input + address, std::min(vpd::kStep, length - address));
        const uint32_t first = in.u16();
        uint32_t second = 0;
        // An input of 6 bytes gives a full dword at address 0 and one half at address 4. The
        // device takes whole dwords only, so the missing half is read back first.
        if (length - address >= vpd::kStep) {
            second = in.u16();
        } else {
            // The last half step: keep the second half of the dword as the EEPROM has it.
            uint32_t current = 0;
            if (m_pciConfig->write16(vpd::kAddress, static_cast<uint16_t>(address)) != STATUS_SUCCESS
                || !waitVpdFlag(true, vpd::kReadPolls, vpd::kReadPollMs)
                || m_pciConfig->read32(vpd::kData, current) != STATUS_SUCCESS) {
                m_plx.write16(plx::kProtectBoundary, boundary);
                return STATUS_UNSUCCESSFUL;
            }
            second = current & vpd::kHalfMask;
        }
        // The first half of the input goes into the upper 16 bits: 0x1234 followed by 0x5678 is
        // written as 0x12345678. readEeprom splits dwords in the same order, so data written and
        // read back matches.
        const uint32_t data = (first << vpd::kHalfShift) | second;
        bool written = false;
        // The data register is filled before the address, because writing the address with the
        // flag set is what starts the write.
        for (unsigned attempt = 0; attempt < vpd::kWriteAttempts && !written; ++attempt) {
            (void)m_pciConfig->write32(vpd::kData, data);
            (void)m_pciConfig->write16(vpd::kAddress, static_cast<uint16_t>(address | vpd::kFlag));
            written = waitVpdFlag(false, vpd::kWritePolls, vpd::kWritePollMs);
        }
        if (!written) {
            m_plx.write16(plx::kProtectBoundary, boundary);
            return STATUS_UNSUCCESSFUL;
        }
    }
    m_plx.write16(plx::kProtectBoundary, boundary);
    // The bit is cleared first so that setting it is a real change from 0 to 1, then cleared
    // again. The pauses give the bridge time for each step.
    m_plx.setReloadEeprom(false);
    delayExecution(kEepromReloadMs);
    m_plx.setReloadEeprom(true);
    delayExecution(kEepromReloadMs);
    m_plx.setReloadEeprom(false);
    return STATUS_SUCCESS;
}

NtStatus TovexDevice::readEeprom(Irp& irp)
{
    if (!m_pciConfig)
        return STATUS_UNSUCCESSFUL;
    const uint32_t length = irp.outputLength();
    // The data is gathered here and copied to the request at the end, so a failure part way
    // through returns none of it.
    ByteWriter out(length);
    for (uint32_t address = 0; address < length; address += vpd::kStep) {
        delayExecution(vpd::kReadSettleMs);
        uint32_t data = 0;
        // A slow EEPROM would otherwise give the previous dword back as if it were this one.
        if (m_pciConfig->write16(vpd::kAddress, static_cast<uint16_t>(address)) != STATUS_SUCCESS
            || !waitVpdFlag(true, vpd::kReadPolls, vpd::kReadPollMs)
            || m_pciConfig->read32(vpd::kData, data) != STATUS_SUCCESS)
            return STATUS_UNSUCCESSFUL;
        // The upper half comes first, as writeEeprom stored it. When just 2 bytes are left, the
        // lower half is dropped.
        out.u16(static_cast<uint16_t>(data >> vpd::kHalfShift));
        if (length - address >= vpd::kStep)
            out.u16(static_cast<uint16_t>(data & vpd::kHalfMask));
    }
    putBytes(irp, out.bytes());
    return STATUS_SUCCESS;
}

NtStatus TovexDevice::audioRequest(Irp& irp)
{
    const uint32_t code = irp.ioControlCode();
    const uint32_t number = u32At(irp.systemBuffer(), 0);
    if (number >= kLineChannelCount)
        return STATUS_INVALID_PARAMETER;
    Channel& line = *m_channels[number];
    // Selects the queue for the switch below. A code not named here works on the record queue, so
    // a new play code must be added to this list.
    const bool play = code == IOCTL_TOVEX_SET_PLAY_FORMAT || code == IOCTL_TOVEX_GET_PLAY_COUNTER
                      || code == IOCTL_TOVEX_FLUSH_PLAY_QUEUE;
    AudioXferIRPQueue& queue = play ? line.GetPlayQ() : line.GetRecordQ();
    switch (code) {
    case IOCTL_TOVEX_SET_PLAY_FORMAT:
    case IOCTL_TOVEX_SET_RECORD_FORMAT: {
        const uint32_t format = u32At(irp.systemBuffer(), sizeof(uint32_t));
        if (format >= kAudioFormatCount)
            return STATUS_INVALID_PARAMETER;
        queue.SetFormat(static_cast<AudioFormat>(format));
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_GET_PLAY_COUNTER:
    case IOCTL_TOVEX_GET_RECORD_COUNTER:
        // The counter is written over the channel number in the shared buffer, which is why the
        // number was read at the top.
        putU32(irp, 0, queue.CounterBytes());
        irp.setInformation(sizeof(uint32_t));
        return STATUS_SUCCESS;
    case IOCTL_TOVEX_FLUSH_PLAY_QUEUE:
    case IOCTL_TOVEX_FLUSH_RECORD_QUEUE: queue.Flush(); return STATUS_SUCCESS;
    default: return STATUS_INVALID_PARAMETER;
    }
}

NtStatus TovexDevice::runInfoHandler(Irp& irp)
{
    // A handler that had not started when the device began to stop is not run on a board that is
    // going away: the request is cancelled with the rest the stop finds.
    if (!m_accepting.load())
        return STATUS_CANCELLED;
    const uint32_t code = irp.ioControlCode();
    uint8_t* buffer = irp.systemBuffer();
    switch (code) {
    case IOCTL_TOVEX_GET_REVISION:
        putU32(irp, 0, kTovexDriverRevision);
        irp.setInformation(sizeof(uint32_t));
        return STATUS_SUCCESS;
    case IOCTL_TOVEX_ENABLE_BOARD: return STATUS_SUCCESS;
    case IOCTL_TOVEX_GET_NUM_CHANNELS:
    // Both requests read the configuration block from the board anew; one returns all of it, the
    // other just the channel count.
    case IOCTL_TOVEX_GET_CONFIG_INF: {
        if (!pointersValid())
            return STATUS_DEVICE_NOT_READY;
        TOVEX_CONFIG_INFO config;
        const uint32_t block = pointers().configBlock();
        for (unsigned i = 0; i < kConfigWordCount; ++i)
            config.words[i] = m_memory.read32(block + i * sizeof(uint32_t));
        if (code == IOCTL_TOVEX_GET_CONFIG_INF) {
            putBytes(irp, config.encode());
        } else {
            putU32(irp, 0, config.words[TOVEX_CONFIG_INFO::kChannelsWord]);
            irp.setInformation(sizeof(uint32_t));
        }
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_GET_SERIAL_NUM: {
        // The factory words as the board has them now, through the pointers of the last start-up
        // or init event; nothing else of the board's state changes here.
        std::array<uint32_t, 2> serial{};
        {
            // The remembered serial number is the fallback: a board without valid pointers still
            // reports the last one read. The lock is held only for the copies, not during the
            // board reads.
            SpinLockGuard lock(m_stateLock);
            serial = m_serial;
        }
        if (pointersValid()) {
            const uint32_t factory = pointers().factoryBlock();
            if (m_memory.fits(factory, 2 * sizeof(uint32_t))) {
                serial = {m_memory.read32(factory), m_memory.read32(factory + sizeof(uint32_t))};
                SpinLockGuard lock(m_stateLock);
                m_serial = serial;
            }
        }
        putU32(irp, 0, serial[0]);
        putU32(irp, sizeof(uint32_t), serial[1]);
        irp.setInformation(2 * sizeof(uint32_t));
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_WR_DRAM:
    case IOCTL_TOVEX_WR_FPGA_IMAGE: {
        // The header is used here without new length tests; checkMemoryWrite has made them before
        // the request was queued.
        const uint32_t offset = u32At(buffer, 0);
        const uint32_t length = u32At(buffer, sizeof(uint32_t));
        const std::span<const uint8_t> data(buffer + TOVEX_MEM_XFER::kHeaderSize, length);
        if (code == IOCTL_TOVEX_WR_DRAM) {
            m_memory.write(offset, data);
            return STATUS_SUCCESS;
        }
        if (!pointersValid())
            return STATUS_DEVICE_NOT_READY;
        const BoardPointers board = pointers();
        if (uint64_t{offset} + length > board.fpgaSize()
            || !m_memory.fits(uint64_t{board.fpgaStart()} + offset, length))
            return STATUS_INVALID_PARAMETER; // the board rebooted with other pointers since the check
        m_memory.writeBytes(uint64_t{board.fpgaStart()} + offset, data);
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_RD_DRAM:
    case IOCTL_TOVEX_RD_FLASH: {
        // The data is read into the buffer that holds this header, so the offset and length must
        // be taken out before the read overwrites them.
        const uint32_t offset = u32At(buffer, 0);
        const uint32_t length = u32At(buffer, sizeof(uint32_t));
        const std::span<uint8_t> out(buffer, length);
        if (code == IOCTL_TOVEX_RD_DRAM)
            m_memory.read(offset, out);
        else
            m_memory.readFlash(offset, out);
        irp.setInformation(length);
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_INIT_CMD_EVT_QUEUE: {
        unsigned index = 0;
        if (!channelIndex(u32At(buffer, 0), index))
            return STATUS_INVALID_PARAMETER;
        // The comparison has to come before noteArmed. Once the caller is entered as the channel's
        // armer, it would never look foreign.
        tellForeign(index, irp, "IOCTL_TOVEX_INIT_CMD_EVT_QUEUE");
        noteArmed(index, irp);
        channel(index).GetHWEventQ().InitializeQueue();
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_STOP_EVENT: {
        const uint32_t number = u32At(buffer, 0);
        if (number > kBoardChannelNumber)
            return STATUS_INVALID_PARAMETER;
        // Maps 16 to the board channel's entry in the armer table, the same channel that
        // channel(number) returns below.
        tellForeign(number < kLineChannelCount ? number : kLineChannelCount, irp, "IOCTL_TOVEX_STOP_EVENT");
        channel(number).GetEventQ().StopEvent();
        return STATUS_SUCCESS;
    }
    case IOCTL_TOVEX_WR_EEPROM: return writeEeprom(irp);
    case IOCTL_TOVEX_RD_EEPROM: return readEeprom(irp);
    case IOCTL_TOVEX_GET_STATE_BOARD:
        // The two values are read one after the other, so a board that is just changing may show
        // its new state beside the older substate.
        putBytes(irp, TOVEX_BOARD_STATE{m_boardState.load(), m_substate.load()}.encode());
        return STATUS_SUCCESS;
    case IOCTL_TOVEX_GET_POST_RESULT: putBytes(irp, postResult().encode()); return STATUS_SUCCESS;
    case IOCTL_TOVEX_GET_SUBSYSTEMID:
        // The board kind goes above the subsystem word: word 0x1234 with kind 2 gives 0x00021234.
        putU32(irp, 0, m_subsystemWord | (uint32_t{m_boardKind.load()} << 16));
        irp.setInformation(sizeof(uint32_t));
        return STATUS_SUCCESS;
    default:
        if (isAudioCode(code))
            return audioRequest(irp);
        return STATUS_INVALID_PARAMETER;
    }
}

} // namespace driver::core
