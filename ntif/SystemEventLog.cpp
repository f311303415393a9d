#include "ntif/SystemEventLog.h"

#include <vector>


namespace ntif {

using namespace platform;

namespace {

struct FailureName {
    uint32_t code;
    std::string_view name;
};

// The boot code's self-test failure codes, as the board reports them.
constexpr FailureName kFailureNames[] = {
    {256, "General MPC860 cache failure"},
    {257, "Unexpected value read during MPC860 cache test"},
    {512, "General DRAM failure"},
    {513, "Unexpected value read durning DRAM address lines test"},
    {514, "Unexpected value read during DRAM multiple size test"},
    {515, "Unexpected value read during DRAM data lines test"},
    {516, "Unexpected value read during DRAM memory cell test"},
    {768, "General flash EPROM failure"},
    {771, "Checksum failed - EPROM Boot Code Block"},
    {1024, "General PCI chip failure"},
    {1025, "Failed to write PCI controller mailbox"},
    {1026, "Failed to write PCI controller mailbox"},
    {1027, "Failed to verify PCI controller mailbox"},
    {1031, "PCI controller Vendor ID read failed"},
    {1032, "PCI controller Vendor ID verification failed"},
    {1280, "General MPC860 chip failure"},
    {1281, "Unexpected value read during MPC860 register test"},
    {1536, "General CT812 chip failure"},
    {1540, "Failed to reset the CT812 hardware"},
    {1543, "Timeout waiting for the CT812 chip to clear its interrupt"},
    {1547, "Failed to raise CT812 chip interrupt"},
    {1556, "Pattern read from timeslot does not match the one expected"},
    {1792, "General LCA chip failure"},
    {2048, "General CPLD chip failure"},
    {2051, "CPLD verification failure"},
};
constexpr std::string_view kGeneralFailure = "General failure";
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

std::string_view selfTestFailureName(uint32_t code)
{
    for (const FailureName& entry : kFailureNames)
        if (entry.code == code)
            return entry.name;
    return kGeneralFailure;
}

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
