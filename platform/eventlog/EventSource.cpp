/*
 * Writes entries to the event log for programs and for drivers, and records where a source's
 * message texts come from. An EventSource holds one store open for writing from open until close,
 * and report fills a record from the caller's event and appends it. The free functions hold
 * nothing between calls: they open the store, make one change and let it close on return.
 * Overloads without a store path use the default one. guarded turns exceptions thrown inside its
 * body into error codes.
 */
#include "platform/eventlog/EventSource.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <new>

namespace platform::eventlog {

namespace {

using base::ErrorCode;
using base::fail;

// The top two bits of a message identifier are its severity: 0xC0000005 >> 30 is 3, an error, and
// 0x80000001 >> 30 is 2, a warning.
constexpr unsigned kSeverityShift = 30;
constexpr uint32_t kSeverityMask = 0x3;

enum class Severity : uint32_t { Success = 0, Informational = 1, Warning = 2, Error = 3 };

int64_t now()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

uint32_t processId()
{
    return static_cast<uint32_t>(::getpid());
}

template<typename Body>
base::Status guarded(Body&& body)
{
    // Nothing throws out of this library: an allocation failing deep in a write is an error.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::NotEnoughMemory);
    } catch (...) {
        return fail(ErrorCode::GenFailure);
    }
}

} // namespace

EventSource::EventSource(std::string name, EventStore store) : m_name(std::move(name)), m_store(std::move(store)) {}

base::Result<EventSource> EventSource::open(std::string_view name)
{
    return open(name, defaultStorePath());
}

base::Result<EventSource> EventSource::open(std::string_view name, const std::string& storePath)
{
    if (name.empty() || name.size() > kMaxSourceBytes)
        return fail(ErrorCode::InvalidParameter);
    // guarded returns a Status, and this function a Result holding the source, so it catches for
    // itself.
    try {
        auto store = EventStore::open(storePath, EventStore::Access::Write);
        if (!store)
            return fail(store.error());
        return EventSource(std::string(name), std::move(store.value()));
    } catch (...) {
        return fail(ErrorCode::NotEnoughMemory);
    }
}

base::Status EventSource::report(const EventReport& event)
{
    // After close the optional is empty, and reporting fails here instead of reaching the store.
    if (!m_store)
        return fail(ErrorCode::InvalidHandle);
    return guarded([&]() -> base::Status {
        EventRecord record;
        record.timeWritten = now();
        record.source = m_name;
        record.type = event.type;
        record.category = event.category;
        record.eventId = event.eventId;
        record.strings = event.strings;
        record.data = event.data;
        record.processId = processId();
        auto appended = m_store->append(record);
        if (!appended)
            return fail(appended.error());
        return {};
    });
}

void EventSource::close()
{
    // Destroying the store closes its database handle; calling this again does nothing.
    m_store.reset();
}

EventType typeFromMessageId(uint32_t messageId)
{
    switch (static_cast<Severity>((messageId >> kSeverityShift) & kSeverityMask)) {
    case Severity::Error:
        return EventType::Error;
    case Severity::Warning:
        return EventType::Warning;
    // Success has no entry type of its own here and becomes Information, like Informational.
    case Severity::Success:
    case Severity::Informational:
        break;
    }
    return EventType::Information;
}

base::Status writeDriverEntry(const DriverErrorEntry& entry)
{
    // defaultStorePath builds a string and may throw before the inner call's own guard is entered,
    // hence this outer one.
    return guarded([&] { return writeDriverEntry(entry, defaultStorePath()); });
}

base::Status writeDriverEntry(const DriverErrorEntry& entry, const std::string& storePath)
{
    return guarded([&]() -> base::Status {
        if (entry.driver.empty())
            return fail(ErrorCode::InvalidParameter);
        auto store = EventStore::open(storePath, EventStore::Access::Write);
        if (!store)
            return fail(store.error());
        EventRecord record;
        record.timeWritten = now();
        record.source = entry.driver;
        record.type = typeFromMessageId(entry.messageId);
        record.eventId = entry.messageId;
        record.strings.reserve(entry.strings.size() + 1);
        // The first string is always present: for driver disk with no device and strings {a, b}
        // the record holds {disk, a, b}, so %2 of the message is a.
        record.strings.push_back(entry.device.empty() ? entry.driver : entry.device);
        record.strings.insert(record.strings.end(), entry.strings.begin(), entry.strings.end());
        record.data = entry.dumpData;
        record.processId = processId();
        record.kind = RecordKind::Driver;
        record.finalStatus = entry.finalStatus;
        record.uniqueValue = entry.uniqueValue;
        auto appended = store->append(record);
        if (!appended)
            return fail(appended.error());
        return {};
    });
}

base::Status installSource(const std::string& source, const std::string& cataloguePath)
{
    return guarded([&] { return installSource(source, cataloguePath, defaultStorePath()); });
}

base::Status installSource(const std::string& source, const std::string& cataloguePath, const std::string& storePath)
{
    return guarded([&]() -> base::Status {
        // The file is parsed before the store is opened, so a catalogue that does not load leaves
        // the log untouched.
        auto catalogue = MessageCatalogue::load(cataloguePath);
        if (!catalogue)
            return fail(catalogue.error());
        auto store = EventStore::open(storePath, EventStore::Access::Write);
        if (!store)
            return fail(store.error());
        std::error_code ec;
        // A relative path would mean another file to a viewer running in a different folder. If it
        // cannot be made absolute, it is kept as given.
        auto absolute = std::filesystem::absolute(cataloguePath, ec);
        return store->registerCatalogueFile(source, ec ? cataloguePath : absolute.lexically_normal().string());
    });
}

base::Status installSource(const std::string& source, const MessageCatalogue& catalogue)
{
    return guarded([&] { return installSource(source, catalogue, defaultStorePath()); });
}

base::Status installSource(const std::string& source, const MessageCatalogue& catalogue, const std::string& storePath)
{
    return guarded([&]() -> base::Status {
        auto store = EventStore::open(storePath, EventStore::Access::Write);
        if (!store)
            return fail(store.error());
        return store->registerMessages(source, catalogue);
    });
}

} // namespace platform::eventlog
