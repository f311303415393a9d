#pragma once

// Driver error-log entries. A driver posts {message code, final status, unique value, dump
// data, strings}; the sink in use writes it to the system event log (the default) or, in tests,
// keeps it. render() gives the text the event viewer shows, from the driver's message table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/eventlog/MessageCatalogue.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class DeviceObject;
class DriverObject;

struct ErrorLogEntry {
    std::string driver; // source: the driver's name
    std::string device; // the reporting device, or empty
    uint32_t code = 0;
    NtStatus finalStatus = STATUS_SUCCESS;
    uint32_t uniqueValue = 0;
    std::vector<uint8_t> dumpData;
    std::vector<std::string> strings;
};

class QLPC_EXPORT ErrorLogSink {
public:
    virtual ~ErrorLogSink();
    virtual void write(const ErrorLogEntry& entry) = 0;
};

// The sink in use (the event log unless replaced); returns the one it replaces. Null restores
// the event log.
QLPC_EXPORT std::shared_ptr<ErrorLogSink> setErrorLogSink(std::shared_ptr<ErrorLogSink> sink);

// Posts an entry for `driver` (and `device`, when given).
QLPC_EXPORT void writeErrorLogEntry(const DriverObject& driver, const DeviceObject* device, uint32_t code,
                                    NtStatus finalStatus, uint32_t uniqueValue,
                                    std::vector<uint8_t> dumpData = {}, std::vector<std::string> strings = {});
QLPC_EXPORT void writeErrorLogEntry(const ErrorLogEntry& entry);

// The entry's text: %1 the device (or driver) name, the strings from %2.
QLPC_EXPORT std::string render(const ErrorLogEntry& entry, const eventlog::MessageCatalogue& table);

} // namespace platform::kernel
