#pragma once

// The library's process-wide state and every operation its exports forward to: the board
// table and the system record (rebuilt by each enumeration), the boards' open devices, and the
// system event log's source.
//
// One instance serves the process: it is made and initialised on first use, whichever thread
// comes first, and torn down once at process exit; threads coming and going do not count. The
// unit tests make their own instances, with their own transport and driver-service check.
//
// The board table is guarded by one lock. An enumeration swaps its entries in under it;
// every request takes shared ownership of its device and issues the request without the lock,
// so an enumeration that replaces the table never pulls a device from under a request that is
// still running on it. A thread's requests find their device without the lock while the table
// is unchanged since the thread last looked it up there (the table's generation).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ntif/BoardDevice.h"
#include "ntif/ConfigurationStore.h"
#include "ntif/KWXNTIF.h"
#include "ntif/SystemEventLog.h"
#include "platform/base/Wait.h"
#include "platform/device/Transport.h"

namespace ntif {

struct LibraryOptions {
    // The device transport for each enumeration (default: the process's).
    std::function<std::shared_ptr<platform::device::Transport>()> transport;
    // Whether the kernel driver service is there (default: ask the service control manager).
    std::function<bool()> driverServiceAvailable;
};

class Library {
public:
    explicit Library(LibraryOptions options = {});
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The process's instance, initialised on first use; `attachedNow` (when given) tells whether
    // this call made it (and so has just enumerated the boards).
    static Library& process(bool* attachedNow = nullptr);
    // How many enumerations ran in this process (for the tests).
    static uint32_t enumerationsForTests();

    // First use: the event-log source, the enumeration, and the new-board step when the
    // enumeration found boards without a configuration entry.
    void attach();
    // Process exit: every device closed, the event-log source closed.
    void detach();

    // --- boards, commands and events ---
    uint32_t getNumDevices() const;
    uint32_t getUniqueIdentifier(uint32_t logicalId) const;
    uint32_t getDeviceIndex(uint32_t serial) const;
    // KWXIF_SendCommandC: a command to one of the board's ports (0 to 15; others give 4).
    uint32_t sendPortCommand(uint32_t serial, uint32_t port, uint32_t command, void* data, uint32_t* length,
                             uint32_t timeoutMs, uint32_t* status) const;
    uint32_t sendCommand(uint32_t serial, uint16_t kind, uint16_t channel, uint32_t command, void* data,
                         uint32_t* length, uint32_t timeoutMs, uint32_t* status) const;
    uint32_t getStatus(uint32_t serial, uint32_t* state, uint32_t* substate) const;
    uint32_t getEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs) const;
    uint32_t initEventQueue(uint32_t serial, uint32_t port) const;
    uint32_t cancelGetEvent(uint32_t serial, uint32_t port) const;
    uint32_t getTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs) const;
    uint32_t getStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data);
    uint32_t getProductId(uint32_t serial, uint32_t* kind) const;
    uint32_t getNumChannels(uint32_t serial) const;
    uint32_t getDriverVersion(uint32_t serial, uint32_t* version) const;
    uint32_t debugMem(uint32_t serial, uint32_t selector, uint32_t address, void* buffer, uint32_t length) const;
    uint32_t configGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status) const;

    // --- firmware download, reset and self-test ---
    uint32_t reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data);
    uint32_t runPost(uint32_t serial, uint32_t* code, uint32_t* data) const;
    uint32_t writeBootCode(uint32_t serial, const char* file) const;
    uint32_t loadFpgas(uint32_t serial, const char* file, uint32_t* answer);
    uint32_t runApplication(uint32_t serial, const char* file, uint32_t parameter) const;

    // --- configuration ---
    uint32_t configGetNumDevices();
    uint32_t configGetNumPorts() const;
    uint32_t configGetDevId(uint32_t serial) const;
    uint32_t configSetDevId(uint32_t serial, uint32_t logicalId);
    uint32_t configGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) const;
    uint32_t configGetDevVersion(uint32_t logicalId, KWX_DevVersion* version) const;
    uint32_t configRemoveDevice(uint32_t serial);
    uint32_t configSetSystem(const KWX_SystemConfig* config);
    uint32_t configGetSystem(KWX_SystemConfig* config) const;
    uint32_t configSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config);
    uint32_t configGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) const;
    uint32_t configSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel);
    uint32_t configGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel) const;
    uint32_t configGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port) const;

    // --- the system event log ---
    bool reportEvent(EventKind kind, uint32_t eventId, std::string_view text);

    // What the tests look at: the board table as its nine-word record, and the boards new in
    // this process.
    std::array<KWX_DEVICE_ENTRY, KWX_MAX_BOARDS> table() const;
    uint32_t newBoards() const;

    // A lost device is looked for again this often at most; a wait for an event on a board
    // that cannot be reached fails no sooner than this after it began (callers loop on it).
    static constexpr int64_t kReopenIntervalMs = 100;

private:
    struct Entry {
        KWX_DEVICE_ENTRY words{};
        std::shared_ptr<BoardDevice> device;
        int64_t reopenAfterMs = 0; // a lost device is looked for again from then on
        // A board found new whose key the new-board step has still to make.
        bool keyPending = false;
        // The channels the new-board step computed but could not store (another process kept
        // the configuration lock): the channel-map reads answer from these until the next
        // enumeration.
        std::optional<ChannelMap> unsaved;
    };

    // The device of the board with this serial; a lost one is opened again first when the
    // board can be found.
    std::shared_ptr<BoardDevice> deviceOf(uint32_t serial) const;
    static std::optional<uint32_t> serialOf(const BoardDevice& device);
    static std::shared_ptr<BoardDevice> findBySerial(const std::shared_ptr<platform::device::Transport>& transport,
                                                     uint32_t serial);
    // The configured entry with this logical id / serial number; null when none.
    Entry* entryByLogicalId(uint32_t logicalId);
    const Entry* entryByLogicalId(uint32_t logicalId) const;
    Entry* entryBySerial(uint32_t serial);
    const Entry* entryBySerial(uint32_t serial) const;
    uint32_t totalPortsLocked() const;
    // Called under the lock after any change of which device serves which serial number.
    void tableChanged() const;

    // `added` (when given) gets how many boards without a configuration entry it found. With
    // `deferNewBoards` they are only put in the table: their keys and values are the work of the
    // new-board step that follows.
    uint32_t enumerate(uint32_t* added = nullptr, bool deferNewBoards = false);
    void readBoardKeys();
    void normaliseLogicalIds();
    // A board device found by the scan, read outside the table's lock.
    struct FoundDevice {
        std::shared_ptr<BoardDevice> device;
        uint32_t serial = 0;
        uint32_t ports = 0;
    };
    static constexpr uint32_t kChannelCountTimeoutMs = 5000;
    static std::vector<FoundDevice> scanDevices(const std::shared_ptr<platform::device::Transport>& transport);
    // How many of the found devices were new boards.
    uint32_t takeDevices(std::vector<FoundDevice>& found, bool deferNewBoards);
    bool addNewBoard(uint32_t serial, uint32_t ports, std::shared_ptr<BoardDevice> device, bool deferNewBoards);
    void runNewBoardStep(uint32_t newBoards);
    // The keys of the boards the enumeration left to the new-board step; a board whose key cannot
    // be made leaves the table. Says which boards got a key.
    std::vector<uint32_t> storeNewBoardKeysLocked();
    // The board takes `logicalId`, the boards between shift by one (the table only).
    void moveLocked(Entry& moved, uint32_t logicalId);
    void closeDevices();

    static uint32_t sendOn(const BoardDevice& device, uint16_t kind, uint16_t channel, uint32_t command,
                           void* data, uint32_t* length, uint32_t timeoutMs, uint32_t* status);
    static uint32_t numChannelsOf(const BoardDevice& device, uint32_t timeoutMs = platform::base::kInfinite);
    void reportSelfTestFailure(uint32_t serial, uint32_t code, uint32_t data);

    LibraryOptions m_options;
    mutable std::recursive_mutex m_lock;
    std::array<Entry, KWX_MAX_BOARDS> m_entries;
    uint32_t m_count = 0;
    uint32_t m_newBoards = 0;
    // The new-board step found the configuration lock kept: the next enumeration does it.
    bool m_newBoardStepPending = false;
    KWX_SystemConfig m_system{};
    std::shared_ptr<platform::device::Transport> m_transport;
    SystemEventLog m_eventLog;
    bool m_attached = false;
    // Unique across the process's instances (see tableChanged).
    mutable std::atomic<uint64_t> m_generation;
};

} // namespace ntif
