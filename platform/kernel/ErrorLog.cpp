#include "platform/kernel/ErrorLog.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/eventlog/EventSource.h"
#include "platform/eventlog/MessageFormat.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"

namespace platform::kernel {

ErrorLogSink::~ErrorLogSink() = default;

namespace {

// The event log's writer: entries go to a thread of their own, so the threads that post them
// (the driver's DPCs, its watchdog, a client's dispatch) never wait for the log's file, whose
// writers take turns. Entries waiting beyond the bound are dropped, as a full error-log buffer
// drops them; the ones waiting when the sink goes (the process ends) are written first.
class EventLogSink final : public ErrorLogSink {
public:
    static constexpr size_t kMaxWaiting = 256;

    ~EventLogSink() override
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        // A forked child has the parent's thread object but not its thread.
        if (m_writer.joinable()) {
            if (m_writerProcess == ::getpid())
                m_writer.join();
            else
                m_writer.detach();
        }
    }

    void write(const ErrorLogEntry& entry) override
    {
        std::unique_lock guard(m_lock);
        if (m_writer.joinable() && m_writerProcess != ::getpid()) {
            // A forked child: the writer is its parent's; this process writes for itself.
            guard.unlock();
            writeToEventLog(entry);
            return;
        }
        if (m_waiting.size() >= kMaxWaiting)
            return;
        m_waiting.push_back(entry);
        if (!m_writer.joinable()) {
            m_writerProcess = ::getpid();
            m_writer = std::thread([this] { run(); });
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_waiting.empty())
                return; // stopping, and everything written
            ErrorLogEntry entry = std::move(m_waiting.front());
            m_waiting.pop_front();
            guard.unlock();
            writeToEventLog(entry);
            guard.lock();
        }
    }

    static void writeToEventLog(const ErrorLogEntry& entry)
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

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<ErrorLogEntry> m_waiting;
    bool m_stopping = false;
    pid_t m_writerProcess = 0;
    std::thread m_writer;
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
