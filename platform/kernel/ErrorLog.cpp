#include "platform/kernel/ErrorLog.h"

#include <mutex>

#include "platform/eventlog/EventSource.h"
#include "platform/eventlog/MessageFormat.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"

namespace platform::kernel {

ErrorLogSink::~ErrorLogSink() = default;

namespace {

class EventLogSink final : public ErrorLogSink {
public:
    void write(const ErrorLogEntry& entry) override
    {
        eventlog::DriverErrorEntry record;
        record.driver = entry.driver;
        record.device = entry.device;
        record.messageId = entry.code;
        record.finalStatus = entry.finalStatus;
        record.uniqueValue = entry.uniqueValue;
        record.dumpData = entry.dumpData;
        record.strings = entry.strings;
        // A driver cannot do anything about a log it cannot write: the entry is lost.
        (void)eventlog::writeDriverEntry(record);
    }
};

std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ErrorLogSink>& sinkSlot()
{
    static std::shared_ptr<ErrorLogSink> sink = std::make_shared<EventLogSink>();
    return sink;
}

} // namespace

std::shared_ptr<ErrorLogSink> setErrorLogSink(std::shared_ptr<ErrorLogSink> sink)
{
    if (!sink)
        sink = std::make_shared<EventLogSink>();
    std::lock_guard lock(sinkLock());
    std::swap(sinkSlot(), sink);
    return sink;
}

void writeErrorLogEntry(const ErrorLogEntry& entry)
{
    std::shared_ptr<ErrorLogSink> sink;
    {
        std::lock_guard lock(sinkLock());
        sink = sinkSlot();
    }
    sink->write(entry);
}

void writeErrorLogEntry(const DriverObject& driver, const DeviceObject* device, uint32_t code, NtStatus finalStatus,
                        uint32_t uniqueValue, std::vector<uint8_t> dumpData, std::vector<std::string> strings)
{
    ErrorLogEntry entry;
    entry.driver = driver.name();
    entry.device = device ? device->name() : std::string();
    entry.code = code;
    entry.finalStatus = finalStatus;
    entry.uniqueValue = uniqueValue;
    entry.dumpData = std::move(dumpData);
    entry.strings = std::move(strings);
    writeErrorLogEntry(entry);
}

std::string render(const ErrorLogEntry& entry, const eventlog::MessageCatalogue& table)
{
    std::vector<std::string> strings;
    strings.push_back(entry.device.empty() ? entry.driver : entry.device);
    strings.insert(strings.end(), entry.strings.begin(), entry.strings.end());
    const std::string* text = table.find(entry.code);
    if (!text)
        return eventlog::missingDescription(static_cast<uint16_t>(entry.code), entry.driver, strings);
    return eventlog::formatMessage(*text, strings);
}

} // namespace platform::kernel
