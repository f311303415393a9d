#pragma once

// Writing the event log: an event source for ordinary programs (the stand-in of registering an
// event source and reporting events under it), the driver error-log entry the kernel layer
// writes for drivers, and installing a source's message catalogue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/eventlog/EventStore.h"
#include "platform/eventlog/EventTypes.h"
#include "platform/eventlog/MessageCatalogue.h"

namespace platform::eventlog {

struct EventReport {
    EventType type = EventType::Information;
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::vector<std::string> strings;
    std::vector<uint8_t> data;
};

class QLPC_EXPORT EventSource {
public:
    // Opens the source `name` on the system's log (or the log at `storePath`); AccessDenied for
    // a caller that may not write the log, checked here rather than at the first report.
    static base::Result<EventSource> open(std::string_view name);
    static base::Result<EventSource> open(std::string_view name, const std::string& storePath);

    EventSource(EventSource&&) noexcept = default;
    EventSource& operator=(EventSource&&) noexcept = default;

    // Writes one entry stamped with the current time and this process's id.
    base::Status report(const EventReport& event);
    void close();
    bool isOpen() const { return m_store.has_value(); }
    const std::string& name() const { return m_name; }

private:
    EventSource(std::string name, EventStore store);

    std::string m_name;
    std::optional<EventStore> m_store;
};

// An entry of a driver's error log. %1 of its message is the reporting device's name (the
// driver's own name when no device is given), the insertion strings follow from %2, as the
// system's error-log service lays them out.
struct DriverErrorEntry {
    std::string driver;        // the source: the driver's service name
    std::string device;        // the device object's name, or empty
    uint32_t messageId = 0;    // severity, facility and code, from the driver's message table
    uint32_t finalStatus = 0;
    uint32_t uniqueValue = 0;
    std::vector<uint8_t> dumpData;
    std::vector<std::string> strings;
};

// The entry type that a message identifier's severity bits give.
QLPC_EXPORT EventType typeFromMessageId(uint32_t messageId);

QLPC_EXPORT base::Status writeDriverEntry(const DriverErrorEntry& entry);
QLPC_EXPORT base::Status writeDriverEntry(const DriverErrorEntry& entry, const std::string& storePath);

// Installs a source's catalogue: a catalogue file (checked to parse; its path is what the log
// keeps, so the file is read again when the log is viewed), or texts compiled into the code.
QLPC_EXPORT base::Status installSource(const std::string& source, const std::string& cataloguePath);
QLPC_EXPORT base::Status installSource(const std::string& source, const std::string& cataloguePath,
                                       const std::string& storePath);
QLPC_EXPORT base::Status installSource(const std::string& source, const MessageCatalogue& catalogue);
QLPC_EXPORT base::Status installSource(const std::string& source, const MessageCatalogue& catalogue,
                                       const std::string& storePath);

} // namespace platform::eventlog
