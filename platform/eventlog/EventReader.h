#pragma once

// Reading the event log back, as the viewer does: entries in either order, by source, each with
// its description rendered from its source's catalogue.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/eventlog/EventStore.h"
#include "platform/eventlog/EventTypes.h"
#include "platform/eventlog/MessageCatalogue.h"

namespace platform::eventlog {

class QLPC_EXPORT EventReader {
public:
    // The system's log (or the log at `storePath`); a log not written yet reads as empty.
    static base::Result<EventReader> open();
    static base::Result<EventReader> open(const std::string& storePath);

    base::Result<std::vector<EventRecord>> read(const ReadOptions& options = {}) const;
    base::Status forEach(const ReadOptions& options, const std::function<bool(const EventRecord&)>& visit) const;

    // A catalogue compiled into the viewing code; it comes before what the log has installed.
    void addCatalogue(const std::string& source, MessageCatalogue catalogue);

    // The entry's description: its source's text for the identifier with the strings inserted,
    // or the viewer's "description cannot be found" text with the strings. A source's catalogue
    // is looked up once per reader: the installed file first, then texts kept in the log.
    std::string render(const EventRecord& record);

private:
    explicit EventReader(EventStore store);
    const MessageCatalogue* catalogueFor(const std::string& source);

    EventStore m_store;
    std::map<std::string, MessageCatalogue> m_compiledIn;             // by lower-case source
    std::map<std::string, std::optional<MessageCatalogue>> m_cache;   // by lower-case source
};

} // namespace platform::eventlog
