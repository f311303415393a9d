/*
 * Opens the event log read-only, hands its entries to callers and turns an entry into readable
 * text. Reading passes straight through to the store, while render finds the catalogue for the
 * entry's source, picks the text for its identifier and inserts the strings. The lookup fills a
 * cache that belongs to the reader, which is why render is not const. Failures of the store come
 * back as results, and render gives text or an empty string.
 */
#include "platform/eventlog/EventReader.h"

#include <cctype>

#include "platform/eventlog/MessageFormat.h"

namespace platform::eventlog {

namespace {

// Source names compare without regard to case.
std::string sourceKey(const std::string& source)
{
    std::string key = source;
    // std::tolower is defined only for EOF and the values of unsigned char, so a byte such as
    // 0xC3, negative where char is signed, is cast first.
    for (auto& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

EventReader::EventReader(EventStore store) : m_store(std::move(store)) {}

base::Result<EventReader> EventReader::open()
{
    return open(defaultStorePath());
}

base::Result<EventReader> EventReader::open(const std::string& storePath)
{
    auto store = EventStore::open(storePath, EventStore::Access::Read);
    if (!store)
        return base::fail(store.error());
    return EventReader(std::move(store.value()));
}

base::Result<std::vector<EventRecord>> EventReader::read(const ReadOptions& options) const
{
    try {
        return m_store.read(options);
    } catch (...) {
        // An exception of whatever type is reported as lack of memory.
        return base::fail(base::ErrorCode::NotEnoughMemory);
    }
}

base::Status EventReader::forEach(const ReadOptions& options,
                                  const std::function<bool(const EventRecord&)>& visit) const
{
    return m_store.forEach(options, visit);
}

void EventReader::addCatalogue(const std::string& source, MessageCatalogue catalogue)
{
    m_compiledIn[sourceKey(source)] = std::move(catalogue);
}

const MessageCatalogue* EventReader::catalogueFor(const std::string& source)
{
    auto key = sourceKey(source);
    if (auto compiled = m_compiledIn.find(key); compiled != m_compiledIn.end())
        return &compiled->second;
    auto cached = m_cache.find(key);
    if (cached == m_cache.end()) {
        std::optional<MessageCatalogue> found;
        // A missing or broken catalogue file is the viewer's "cannot be found" case, not a
        // failure of the log: fall back to texts the log keeps itself.
        auto file = m_store.catalogueFile(source);
        // Two levels are checked: the query must succeed, and a file must be registered for the
        // source.
        if (file && file.value()) {
            auto loaded = MessageCatalogue::load(*file.value());
            if (loaded)
                found = std::move(loaded.value());
        }
        if (!found) {
            auto stored = m_store.storedMessages(source);
            if (stored && !stored->empty())
                found = std::move(stored.value());
        }
        // An empty optional is stored too, so a source without a catalogue is not searched for
        // again. Map nodes do not move, so the returned pointer outlives later insertions.
        cached = m_cache.emplace(key, std::move(found)).first;
    }
    return cached->second ? &*cached->second : nullptr;
}

std::string EventReader::render(const EventRecord& record)
{
    // Nothing throws out of this library; a description that cannot be built is left empty.
    try {
        const MessageCatalogue* catalogue = catalogueFor(record.source);
        const std::string* text = catalogue ? catalogue->find(record.eventId) : nullptr;
        if (!text)
            return missingDescription(record.displayId(), record.source, record.strings);
        return formatMessage(*text, record.strings);
    } catch (...) {
        return {};
    }
}

} // namespace platform::eventlog
