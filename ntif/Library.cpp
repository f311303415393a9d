#include "ntif/Library.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "ntif/ConfigLock.h"
#include "ntif/ConfigurationStore.h"
#include "ntif/SerialNumber.h"
#include "ntif/ServiceControl.h"
#include "ntif/SystemRecord.h"
#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/debugout/DebugOutput.h"

namespace ntif {

using namespace platform;

namespace {

constexpr uint32_t kDefaultPorts = 8;
constexpr uint32_t kTimingMaster = 1;
constexpr uint32_t kLastTiming = 2;
constexpr uint32_t kLastTermination = 1;
constexpr uint32_t kSerialAnswerBytes = 8;
constexpr uint32_t kSerialTimeoutMs = 5000;

KWX_DEVICE_ENTRY emptyEntry()
{
    KWX_DEVICE_ENTRY entry{};
    entry.numberOfPorts = kDefaultPorts;
    entry.physicalId = KWXIF_NONE;
    entry.logicalId = KWXIF_NONE;
    return entry;
}

uint32_t clampPorts(uint32_t ports)
{
    // The native API reads the map of ports 0 to 15 only.
    return std::min<uint32_t>(ports, KWX_MAX_PORTS);
}

struct ProcessLibrary {
    std::once_flag once;
    Library* library = nullptr;
    ~ProcessLibrary()
    {
        if (library)
            library->detach();
    }
};

ProcessLibrary& processLibrary()
{
    static ProcessLibrary holder;
    return holder;
}

} // namespace

namespace {

std::atomic<uint64_t> g_generations{0};

uint64_t nextGeneration()
{
    return g_generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The device a thread's last request found, with the table's generation it was found in.
struct FoundLast {
    const void* library = nullptr;
    uint64_t generation = 0;
    uint32_t serial = 0;
    std::weak_ptr<BoardDevice> device;
};
thread_local FoundLast t_foundLast;

} // namespace

Library::Library(LibraryOptions options) : m_options(std::move(options)), m_generation(nextGeneration())
{
    if (!m_options.transport)
        m_options.transport = [] { return device::defaultTransport(); };
    if (!m_options.driverServiceAvailable)
        m_options.driverServiceAvailable = [] { return ntif::driverServiceAvailable(); };
    for (Entry& entry : m_entries)
        entry.words = emptyEntry();
    m_system = defaultSystemRecord();
}

Library::~Library()
{
    detach();
}

Library& Library::process(bool* attachedNow)
{
    ProcessLibrary& holder = processLibrary();
    bool made = false;
    std::call_once(holder.once, [&] {
        // Never deleted: other libraries' exit handlers may still call in after ours ran.
        holder.library = new Library();
        holder.library->attach();
        made = true;
    });
    if (attachedNow)
        *attachedNow = made;
    return *holder.library;
}

namespace {
std::atomic<uint32_t> g_enumerations{0};
}

uint32_t Library::enumerationsForTests()
{
    return g_enumerations.load();
}

void Library::attach()
{
    {
        std::lock_guard guard(m_lock);
        if (m_attached)
            return;
        m_attached = true;
        m_eventLog.open();
    }
    // Neither the enumeration nor the new-board step holds the table's lock across a device
    // request: each takes it only to swap its results in.
    uint32_t added = 0;
    enumerate(&added, true);
    if (added > 0)
        runNewBoardStep(added);
}

void Library::detach()
{
    std::lock_guard guard(m_lock);
    closeDevices();
    m_eventLog.close();
    m_attached = false;
}

void Library::closeDevices()
{
    for (Entry& entry : m_entries) {
        entry.device.reset();
        entry.words.deviceHandle = 0;
    }
    tableChanged();
}

// --- the table ---------------------------------------------------------------------------------

std::array<KWX_DEVICE_ENTRY, KWX_MAX_BOARDS> Library::table() const
{
    std::lock_guard guard(m_lock);
    std::array<KWX_DEVICE_ENTRY, KWX_MAX_BOARDS> words{};
    for (size_t i = 0; i < m_entries.size(); ++i)
        words[i] = m_entries[i].words;
    return words;
}

uint32_t Library::newBoards() const
{
    std::lock_guard guard(m_lock);
    return m_newBoards;
}

void Library::tableChanged() const
{
    m_generation.store(nextGeneration(), std::memory_order_release);
}

std::shared_ptr<BoardDevice> Library::deviceOf(uint32_t serial) const
{
    // A thread's requests to one board (a channel's thread) take no process-wide lock while the
    // table stays as it was.
    FoundLast& last = t_foundLast;
    if (last.library == this && last.serial == serial &&
        last.generation == m_generation.load(std::memory_order_acquire)) {
        if (auto device = last.device.lock(); device && !device->lost())
            return device;
    }
    std::shared_ptr<BoardDevice> lost;
    std::shared_ptr<platform::device::Transport> transport;
    {
        std::lock_guard guard(m_lock);
        const Entry* entry = nullptr;
        for (uint32_t i = 0; i < m_count && !entry; ++i)
            if (m_entries[i].device && m_entries[i].words.serialNumber == serial)
                entry = &m_entries[i];
        if (!entry)
            return nullptr;
        if (!entry->device->lost()) {
            last = FoundLast{this, m_generation.load(std::memory_order_relaxed), serial, entry->device};
            return entry->device;
        }
        // The driver service went (or the board was removed): the board is looked for again,
        // by its serial number, once per kReopenIntervalMs at most.
        const int64_t now = base::steadyMs();
        if (now < entry->reopenAfterMs || !m_transport)
            return entry->device;
        const_cast<Entry*>(entry)->reopenAfterMs = now + kReopenIntervalMs;
        lost = entry->device;
        transport = m_transport;
    }
    // Opened and asked outside the table's lock: a slow board holds up no other request.
    std::shared_ptr<BoardDevice> fresh = findBySerial(transport, serial);
    std::lock_guard guard(m_lock);
    for (uint32_t i = 0; i < m_count; ++i) {
        Entry& entry = const_cast<Entry&>(m_entries[i]);
        if (entry.words.serialNumber != serial || !entry.device)
            continue;
        if (fresh && entry.device == lost) {
            entry.words.physicalId = fresh->unit();
            entry.words.deviceHandle = static_cast<uint32_t>(fresh->handle());
            entry.device = std::move(fresh);
            tableChanged();
        }
        return entry.device;
    }
    return lost;
}

std::optional<uint32_t> Library::serialOf(const BoardDevice& device)
{
    const RequestOutcome answer = device.request(driver::IOCTL_TOVEX_GET_SERIAL_NUM, {}, kSerialAnswerBytes,
                                                 kSerialTimeoutMs);
    if (answer.end != RequestEnd::Done || answer.output.size() < sizeof(uint32_t))
        return std::nullopt;
    base::ByteReader in(answer.output);
    const uint32_t serial = in.u32();
    if (serial == KWXIF_NONE)
        return std::nullopt;
    return serial;
}

std::shared_ptr<BoardDevice> Library::findBySerial(const std::shared_ptr<platform::device::Transport>& transport,
                                                   uint32_t serial)
{
    // The enumeration's rule: units from 0 without gaps, the first found with the serial.
    for (uint32_t unit = 0;; ++unit) {
        std::shared_ptr<BoardDevice> device = BoardDevice::open(transport, unit);
        if (!device)
            return nullptr;
        if (serialOf(*device) == serial)
            return device;
    }
}

Library::Entry* Library::entryByLogicalId(uint32_t logicalId)
{
    return const_cast<Entry*>(std::as_const(*this).entryByLogicalId(logicalId));
}

const Library::Entry* Library::entryByLogicalId(uint32_t logicalId) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].words.valid && m_entries[i].words.logicalId == logicalId)
            return &m_entries[i];
    return nullptr;
}

Library::Entry* Library::entryBySerial(uint32_t serial)
{
    return const_cast<Entry*>(std::as_const(*this).entryBySerial(serial));
}

const Library::Entry* Library::entryBySerial(uint32_t serial) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].words.valid && m_entries[i].words.serialNumber == serial)
            return &m_entries[i];
    return nullptr;
}

uint32_t Library::totalPortsLocked() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].words.valid)
            total += m_entries[i].words.numberOfPorts;
    return total;
}

uint32_t Library::getNumDevices() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

uint32_t Library::getUniqueIdentifier(uint32_t logicalId) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = entryByLogicalId(logicalId);
    return entry ? entry->words.serialNumber : KWXIF_NONE;
}

uint32_t Library::getDeviceIndex(uint32_t serial) const
{
    std::lock_guard guard(m_lock);
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].device && m_entries[i].words.serialNumber == serial)
            return m_entries[i].words.logicalId;
    return KWXIF_NONE;
}

// --- enumeration -------------------------------------------------------------------------------

uint32_t Library::enumerate(uint32_t* added, bool deferNewBoards)
{
    g_enumerations.fetch_add(1);
    // The devices are opened and asked (serial, channel count, each with its time-out) before
    // the table's lock is taken: one slow board holds up no request of the boards in the table.
    const bool serviceUp = m_options.driverServiceAvailable();
    std::shared_ptr<platform::device::Transport> transport = serviceUp ? m_options.transport() : nullptr;
    std::vector<FoundDevice> found = scanDevices(transport);

    std::lock_guard guard(m_lock);
    if (added)
        *added = 0;
    m_system = store::readSystem();
    closeDevices();
    for (Entry& entry : m_entries) {
        entry.words = emptyEntry();
        entry.keyPending = false;
        entry.unsaved.reset();
    }
    m_count = 0;
    if (!serviceUp)
        return 0;

    readBoardKeys();
    normaliseLogicalIds();
    m_transport = transport;
    const uint32_t newFound = takeDevices(found, deferNewBoards);
    tableChanged();
    if (added)
        *added = newFound;

    for (uint32_t i = 0; i < m_count; ++i) {
        KWX_DEVICE_ENTRY& words = m_entries[i].words;
        words.present = words.physicalId != KWXIF_NONE ? 1 : 0;
        (void)store::writePresence(words.serialNumber, words.present, words.physicalId);
    }

    if (m_system.autoMasterAssign) {
        const bool hasMaster = std::any_of(m_entries.begin(), m_entries.begin() + m_count, [](const Entry& entry) {
            return entry.words.valid && entry.words.timing == kTimingMaster;
        });
        for (uint32_t i = 0; i < m_count && !hasMaster; ++i) {
            KWX_DEVICE_ENTRY& words = m_entries[i].words;
            if (!words.valid)
                continue;
            words.timing = kTimingMaster;
            (void)store::writeSettings(words.serialNumber, words.timing, words.busTermination, words.logicalId);
            break;
        }
    }
    return m_count;
}

void Library::readBoardKeys()
{
    auto names = store::subKeyNames();
    if (!names)
        return;
    for (const std::string& name : *names) {
        if (m_count == KWX_MAX_BOARDS)
            break;
        // Only "Board 0" + a serial text is a board key; anything else under the key is not ours.
        const auto serial = parseBoardKeyName(name);
        if (!serial || entryBySerial(*serial))
            continue;
        Entry& entry = m_entries[m_count++];
        entry.words.valid = 1;
        entry.words.serialNumber = *serial;
        const BoardSettings settings = store::readBoard(*serial);
        entry.words.timing = settings.timing.value_or(entry.words.timing);
        entry.words.busTermination = settings.busTermination.value_or(entry.words.busTermination);
        entry.words.logicalId = settings.logicalId.value_or(entry.words.logicalId);
    }
}

namespace {

// Whether the ids are 0 to count - 1, each once.
template<typename IdOf>
bool isPermutation(uint32_t count, IdOf idOf)
{
    std::vector<bool> seen(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = idOf(i);
        if (id >= count || seen[id])
            return false;
        seen[id] = true;
    }
    return true;
}

} // namespace

void Library::normaliseLogicalIds()
{
    // Callers take 0 to count - 1 as the valid ids: anything else (a gap, a duplicate, an id
    // missing) is renumbered in table order. Another process moving a board writes the ids
    // board by board, so the fault may be a move half done: the renumbering goes back to the
    // store only when the fault is still there on a re-read under the configuration lock, and
    // not at all while somebody holds that lock.
    if (isPermutation(m_count, [&](uint32_t i) { return m_entries[i].words.logicalId; }))
        return;
    std::vector<uint32_t> stored(m_count, KWXIF_NONE);
    const ConfigLock lock(ConfigLock::Wait::No);
    if (lock.held()) {
        for (uint32_t i = 0; i < m_count; ++i)
            stored[i] = store::readBoard(m_entries[i].words.serialNumber).logicalId.value_or(KWXIF_NONE);
        if (isPermutation(m_count, [&](uint32_t i) { return stored[i]; })) {
            // The move was finished by the time of the re-read: its ids hold.
            for (uint32_t i = 0; i < m_count; ++i)
                m_entries[i].words.logicalId = stored[i];
            return;
        }
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        KWX_DEVICE_ENTRY& words = m_entries[i].words;
        words.logicalId = i;
        if (lock.held() && stored[i] != i)
            (void)store::writeLogicalId(words.serialNumber, i);
    }
}

std::vector<Library::FoundDevice> Library::scanDevices(const std::shared_ptr<platform::device::Transport>& transport)
{
    std::vector<FoundDevice> found;
    if (!transport)
        return found;
    // Units are numbered from 0 without gaps: the first that cannot be opened ends the scan.
    for (uint32_t unit = 0;; ++unit) {
        std::shared_ptr<BoardDevice> device = BoardDevice::open(transport, unit);
        if (!device)
            break;
        const std::optional<uint32_t> serial = serialOf(*device);
        if (!serial)
            continue;
        // A second device with the same serial: the first one found keeps it.
        if (std::any_of(found.begin(), found.end(), [&](const FoundDevice& f) { return f.serial == *serial; }))
            continue;
        const uint32_t ports = clampPorts(numChannelsOf(*device, kChannelCountTimeoutMs));
        found.push_back(FoundDevice{std::move(device), *serial, ports});
    }
    return found;
}

uint32_t Library::takeDevices(std::vector<FoundDevice>& found, bool deferNewBoards)
{
    uint32_t added = 0;
    for (FoundDevice& board : found) {
        Entry* entry = entryBySerial(board.serial);
        if (entry) {
            entry->words.physicalId = board.device->unit();
            entry->words.numberOfPorts = board.ports;
            entry->words.deviceHandle = static_cast<uint32_t>(board.device->handle());
            entry->device = std::move(board.device);
            continue;
        }
        if (addNewBoard(board.serial, board.ports, std::move(board.device), deferNewBoards))
            ++added;
    }
    return added;
}

bool Library::addNewBoard(uint32_t serial, uint32_t ports, std::shared_ptr<BoardDevice> device,
                          bool deferNewBoards)
{
    const std::string text = serialText(serial);
    if (m_count == KWX_MAX_BOARDS) {
        m_eventLog.report(EventKind::Warning, events::kBoardNotAdded,
                          base::formatText(texts::kBoardNotAdded, text, KWX_MAX_BOARDS));
        return false;
    }
    // A serial whose text would not read back as itself would be new at every enumeration.
    if (parseSerialText(text) != serial) {
        m_eventLog.report(EventKind::Warning, events::kBoardNotAdded, base::formatText(texts::kBoardWithoutText, serial));
        return false;
    }
    const uint16_t total = static_cast<uint16_t>(totalPortsLocked());
    if (!deferNewBoards && !store::createBoardKey(serial))
        return false;
    Entry& entry = m_entries[m_count];
    entry.words = emptyEntry();
    entry.words.valid = 1;
    entry.words.serialNumber = serial;
    entry.words.numberOfPorts = ports;
    entry.words.timing = 0;
    entry.words.busTermination = 0;
    entry.words.physicalId = device->unit();
    entry.words.logicalId = m_count;
    entry.words.deviceHandle = static_cast<uint32_t>(device->handle());
    entry.device = std::move(device);
    entry.keyPending = deferNewBoards;
    entry.unsaved.reset();
    tableChanged();
    ++m_count;
    if (deferNewBoards)
        return true; // the new-board step numbers its channels
    (void)store::writeSettings(serial, 0, 0, entry.words.logicalId);
    uint32_t channel = total;
    for (uint32_t port = 0; port < entry.words.numberOfPorts; ++port)
        if (store::writeChannel(serial, port, channel + 1))
            ++channel;
    ++m_newBoards;
    return true;
}

std::vector<uint32_t> Library::storeNewBoardKeysLocked()
{
    std::vector<uint32_t> made;
    for (uint32_t i = 0; i < m_count;) {
        Entry& entry = m_entries[i];
        if (!entry.keyPending) {
            ++i;
            continue;
        }
        const uint32_t serial = entry.words.serialNumber;
        if (store::createBoardKey(serial)) {
            entry.keyPending = false;
            store::writePresence(serial, entry.words.present, entry.words.physicalId);
            made.push_back(serial);
            ++m_newBoards;
            ++i;
            continue;
        }
        // A board whose key cannot be made is not added, and the table stays packed.
        const uint32_t gone = entry.words.logicalId;
        for (uint32_t j = i; j + 1 < m_count; ++j)
            m_entries[j] = std::move(m_entries[j + 1]);
        m_entries[m_count - 1] = Entry{};
        m_entries[m_count - 1].words = emptyEntry();
        --m_count;
        for (uint32_t j = 0; j < m_count; ++j) {
            uint32_t& id = m_entries[j].words.logicalId;
            if (m_entries[j].words.valid && id != KWXIF_NONE && id > gone)
                --id;
        }
        tableChanged();
    }
    return made;
}

void Library::runNewBoardStep(uint32_t newBoards)
{
    // The new boards are the last entries (positions count - new to count - 1, which is where
    // this enumeration put them; counting from position `new` instead would move configured
    // boards too); voice boards among them go to the end of the order. Their kinds are asked
    // without any lock held (a slow board holds up no other request), then the moves are made.
    std::vector<uint32_t> serials;
    {
        std::lock_guard guard(m_lock);
        const uint32_t first = newBoards >= m_count ? 0 : m_count - newBoards;
        for (uint32_t i = first; i < m_count; ++i)
            serials.push_back(m_entries[i].words.serialNumber);
    }
    std::vector<uint32_t> voiceBoards;
    for (const uint32_t serial : serials) {
        uint32_t kind = 0;
        if (getProductId(serial, &kind) == KWXIF_SUCCESS && kind == KWX_KIND_KWMR)
            voiceBoards.push_back(serial);
    }
    // Every write of the step (the new boards' keys, the moved ids, the channel map) is made
    // under the configuration lock, taken once for the step, before the table's lock (as every
    // caller takes them) so that no wait for it holds the table. When another process keeps it
    // past its bound, nothing is written: the boards stay without their keys, so the next
    // enumeration (of this process or another) finds them new and does the step, and until then
    // this process works with the order and the channels computed here.
    const ConfigLock lock(ConfigLock::Wait::Bounded);
    const bool writes = !lock.busy();
    std::lock_guard guard(m_lock);
    const std::vector<uint32_t> made = writes ? storeNewBoardKeysLocked() : std::vector<uint32_t>{};
    bool moved = false;
    for (const uint32_t serial : voiceBoards) {
        Entry* entry = entryBySerial(serial);
        if (!entry || entry->words.logicalId == m_count - 1)
            continue;
        moveLocked(*entry, m_count - 1);
        moved = true;
    }
    if (writes) {
        // A move rewrites every board's ids, as KWX_ConfigSetDevId does.
        for (uint32_t i = 0; i < m_count; ++i) {
            const KWX_DEVICE_ENTRY& words = m_entries[i].words;
            const bool isMade = std::find(made.begin(), made.end(), words.serialNumber) != made.end();
            if (words.valid && (moved || isMade))
                (void)store::writeSettings(words.serialNumber, words.timing, words.busTermination, words.logicalId);
        }
    }
    // Channels run from 1 without gaps, board by board in logical-id order.
    uint32_t running = 0;
    for (uint32_t id = 0; id < m_count; ++id) {
        Entry* entry = entryByLogicalId(id);
        if (!entry)
            continue;
        if (!writes)
            entry->unsaved = ChannelMap{};
        for (uint32_t port = 0; port < entry->words.numberOfPorts; ++port) {
            if (!writes)
                (*entry->unsaved)[port] = ++running;
            else if (store::writeChannel(entry->words.serialNumber, port, running + 1))
                ++running;
        }
    }
    m_newBoardStepPending = !writes;
    if (!writes)
        debugout::write("KWXNTIF: another process keeps the configuration lock: the new boards' order and "
                        "channels are not stored; the next enumeration stores them\n");
}

// --- configuration -----------------------------------------------------------------------------

uint32_t Library::configGetNumDevices()
{
    // A new-board step that found the configuration lock kept is done by the next enumeration:
    // its boards have no key yet, so they are found new again.
    bool stepPending = false;
    {
        std::lock_guard guard(m_lock);
        stepPending = m_newBoardStepPending;
    }
    if (!stepPending)
        return enumerate();
    uint32_t added = 0;
    enumerate(&added, true);
    if (added > 0) {
        runNewBoardStep(added);
    } else {
        std::lock_guard guard(m_lock);
        m_newBoardStepPending = false;
    }
    return getNumDevices();
}

uint32_t Library::configGetNumPorts() const
{
    std::lock_guard guard(m_lock);
    return totalPortsLocked();
}

uint32_t Library::configGetDevId(uint32_t serial) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = entryBySerial(serial);
    return entry ? entry->words.logicalId : KWXIF_NONE;
}

uint32_t Library::configSetDevId(uint32_t serial, uint32_t logicalId)
{
    // Every board's id is rewritten: under the configuration lock, so that an enumeration of
    // another process never repairs a move half written.
    const ConfigLock lock(ConfigLock::Wait::Bounded);
    if (lock.busy())
        return KWX_WRITE_FAILED;
    std::lock_guard guard(m_lock);
    if (logicalId >= m_count)
        return KWX_OUT_OF_RANGE;
    Entry* moved = entryBySerial(serial);
    if (!moved)
        return KWX_NO_SUCH_BOARD;
    if (moved->words.logicalId == logicalId)
        return KWX_SUCCESS;
    moveLocked(*moved, logicalId);
    // The table takes the move whatever the store does; a write the store refused is reported.
    bool written = true;
    for (uint32_t i = 0; i < m_count; ++i) {
        const KWX_DEVICE_ENTRY& words = m_entries[i].words;
        if (words.valid)
            written = store::writeSettings(words.serialNumber, words.timing, words.busTermination, words.logicalId)
                      && written;
    }
    return written ? KWX_SUCCESS : KWX_WRITE_FAILED;
}

void Library::moveLocked(Entry& moved, uint32_t logicalId)
{
    const uint32_t old = moved.words.logicalId;
    for (uint32_t i = 0; i < m_count; ++i) {
        Entry& other = m_entries[i];
        if (&other == &moved || !other.words.valid)
            continue;
        uint32_t& id = other.words.logicalId;
        if (logicalId < old && id >= logicalId && id < old)
            ++id;
        else if (logicalId > old && id > old && id <= logicalId)
            --id;
    }
    moved.words.logicalId = logicalId;
}

uint32_t Library::configGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = entryByLogicalId(logicalId);
    if (!entry)
        return KWX_NO_SUCH_BOARD;
    if (!status)
        return KWX_OUT_OF_RANGE;
    status->serialNumber = entry->words.serialNumber;
    status->unitNumber = entry->words.physicalId;
    status->numberOfPorts = entry->words.numberOfPorts;
    status->present = entry->words.present;
    return KWX_SUCCESS;
}

uint32_t Library::configRemoveDevice(uint32_t serial)
{
    const ConfigLock lock(ConfigLock::Wait::Bounded);
    if (lock.busy())
        return KWX_WRITE_FAILED;
    std::lock_guard guard(m_lock);
    Entry* removed = entryBySerial(serial);
    if (!removed)
        return KWX_NO_SUCH_BOARD;
    bool written = store::deleteBoardKey(serial);
    const uint32_t gone = removed->words.logicalId;
    // The table stays packed, so loops over the entries below the count still see every board;
    // the removed board's device goes with its entry.
    const size_t index = static_cast<size_t>(removed - m_entries.data());
    for (size_t i = index; i + 1 < m_count; ++i)
        m_entries[i] = std::move(m_entries[i + 1]);
    m_entries[m_count - 1] = Entry{};
    m_entries[m_count - 1].words = emptyEntry();
    --m_count;
    tableChanged();
    for (uint32_t i = 0; i < m_count; ++i) {
        KWX_DEVICE_ENTRY& words = m_entries[i].words;
        if (words.valid && gone != KWXIF_NONE && words.logicalId > gone && words.logicalId != KWXIF_NONE) {
            --words.logicalId;
            written = store::writeLogicalId(words.serialNumber, words.logicalId) && written;
        }
    }
    return written ? KWX_SUCCESS : KWX_WRITE_FAILED;
}

uint32_t Library::configSetSystem(const KWX_SystemConfig* config)
{
    if (!config || !acceptableSystemRecord(*config))
        return KWX_OUT_OF_RANGE;
    std::lock_guard guard(m_lock);
    m_system = *config;
    setCanonicalText(m_system);
    return store::writeSystem(m_system) ? KWX_SUCCESS : KWX_WRITE_FAILED;
}

uint32_t Library::configGetSystem(KWX_SystemConfig* config) const
{
    if (!config)
        return KWX_OUT_OF_RANGE;
    std::lock_guard guard(m_lock);
    *config = m_system;
    return KWX_SUCCESS;
}

uint32_t Library::configSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config)
{
    std::lock_guard guard(m_lock);
    Entry* entry = entryByLogicalId(logicalId);
    if (!entry)
        return KWX_NO_SUCH_BOARD;
    if (!config || config->timing > kLastTiming || config->busTermination > kLastTermination)
        return KWX_OUT_OF_RANGE;
    entry->words.timing = config->timing;
    entry->words.busTermination = config->busTermination;
    return store::writeSettings(entry->words.serialNumber, entry->words.timing, entry->words.busTermination,
                                entry->words.logicalId)
               ? KWX_SUCCESS
               : KWX_WRITE_FAILED;
}

uint32_t Library::configGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = entryByLogicalId(logicalId);
    if (!entry)
        return KWX_NO_SUCH_BOARD;
    if (!config)
        return KWX_OUT_OF_RANGE;
    config->timing = entry->words.timing;
    config->busTermination = entry->words.busTermination;
    return KWX_SUCCESS;
}

uint32_t Library::configSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel)
{
    std::lock_guard guard(m_lock);
    Entry* entry = entryByLogicalId(logicalId);
    if (!entry)
        return KWX_NO_SUCH_BOARD;
    const int64_t wanted = static_cast<int32_t>(channel);
    if (wanted < 0 || wanted > static_cast<int64_t>(totalPortsLocked()))
        return KWX_CHANNEL_NOT_FOUND;
    if (port >= entry->words.numberOfPorts || !store::writeChannel(entry->words.serialNumber, port, channel))
        return KWX_WRITE_FAILED;
    if (entry->unsaved)
        (*entry->unsaved)[port] = channel;
    return KWX_SUCCESS;
}

uint32_t Library::configGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = entryByLogicalId(logicalId);
    if (!entry)
        return KWX_NO_SUCH_BOARD;
    if (port >= entry->words.numberOfPorts)
        return KWX_OUT_OF_RANGE;
    const auto value = entry->unsaved ? (*entry->unsaved)[port] : store::readChannel(entry->words.serialNumber, port);
    if (!value || !channel)
        return KWX_OUT_OF_RANGE;
    *channel = *value;
    return KWX_SUCCESS;
}

uint32_t Library::configGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port) const
{
    std::lock_guard guard(m_lock);
    const Entry* owner = nullptr;
    uint32_t ownerPort = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Entry& entry = m_entries[i];
        if (!entry.words.valid)
            continue;
        const ChannelMap map = entry.unsaved ? *entry.unsaved : store::readChannelMap(entry.words.serialNumber);
        const uint32_t ports = std::min<uint32_t>(entry.words.numberOfPorts, KWX_MAX_PORTS);
        for (uint32_t p = 0; p < ports; ++p) {
            if (map[p] != channel)
                continue;
            if (!owner) {
                owner = &entry;
                ownerPort = p;
                continue;
            }
            // The native API gives a shared channel to the last port that holds it; the tools
            // here show the first. Said where someone looking for the mismatch will see it.
            debugout::write(base::formatText(
                "KWXNTIF: channel %lu is held by board %lu port %lu and board %lu port %lu\n", channel,
                owner->words.logicalId, ownerPort, entry.words.logicalId, p));
        }
    }
    if (!owner)
        return KWX_CHANNEL_NOT_FOUND;
    if (logicalId)
        *logicalId = owner->words.logicalId;
    if (port)
        *port = ownerPort;
    return KWX_SUCCESS;
}

bool Library::reportEvent(EventKind kind, uint32_t eventId, std::string_view text)
{
    return m_eventLog.report(kind, eventId, text);
}

} // namespace ntif
