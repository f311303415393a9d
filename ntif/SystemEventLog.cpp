#include "ntif/SystemEventLog.h"

#include <vector>


namespace ntif {

using namespace platform;

namespace {

constexpr std::string_view kWholeText = "%1";

eventlog::EventType typeOf(EventKind kind)
{
    switch (kind) {
    case EventKind::Warning: return eventlog::EventType::Warning;
    case EventKind::Error: return eventlog::EventType::Error;
    case EventKind::Information: break;
    }
    return eventlog::EventType::Information;
}

eventlog::MessageCatalogue catalogue()
{
    std::vector<eventlog::MessageEntry> table;
    for (uint32_t id = events::kFirst; id <= events::kLast; ++id)
        table.push_back({id, std::string(kWholeText)});
    return eventlog::MessageCatalogue::fromTable(table);
}

// Cuts to at most `limit` characters without splitting one.
std::string_view cutToCharacters(std::string_view text, size_t limit)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation && characters++ == limit)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

void SystemEventLog::open()
{
    std::lock_guard guard(m_lock);
    // Only an administrator may install; everyone else finds the catalogue installed already.
    // The install writes only when the catalogue changed.
    (void)eventlog::installSource(std::string(kEventSourceName), catalogue());
    m_opened = true;
    openSourceLocked();
}

void SystemEventLog::openSourceLocked()
{
    auto source = eventlog::EventSource::open(kEventSourceName);
    if (source.ok())
        m_source.emplace(std::move(source.value()));
}

void SystemEventLog::close()
{
    std::lock_guard guard(m_lock);
    m_opened = false;
    m_source.reset();
}

bool SystemEventLog::report(EventKind kind, uint32_t eventId, std::string_view text)
{
    std::lock_guard guard(m_lock);
    // A log that could not be opened (busy, not there yet) is tried again at each report, so a
    // passing failure does not silence the process for its life.
    if (!m_source && m_opened)
        openSourceLocked();
    if (!m_source)
        return false;
    eventlog::EventReport event;
    event.type = typeOf(kind);
    event.category = 0;
    event.eventId = eventId;
    event.strings.emplace_back(cutToCharacters(text, kMaxEventText));
    return m_source->report(event).ok();
}

} // namespace ntif
