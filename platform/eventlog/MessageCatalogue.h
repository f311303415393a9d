#pragma once

// A source's message texts by identifier, as a message compiler would build them.
//
// The installed form is a text file in the message compiler's source style:
//
//     ; comment
//     MessageId=0x2
//     Severity=Error
//     Facility=7
//     SymbolicName=QLPC_NO_MEMORY
//     Language=English
//     Not enough memory was available ...
//     .
//
// MessageId is decimal or 0x-hex; an empty MessageId= takes the previous code plus one. Severity
// (Success, Informational, Warning, Error or 0-3) and Facility (a number) are kept for the
// messages that follow, as the compiler does, and combine with the code into the full 32-bit
// identifier; a MessageId above 0xFFFF is itself the full identifier and takes neither.
// SymbolicName, Language and OutputBase are accepted and ignored. The text runs from the first
// line after the header to a line holding only "."; every text line ends with CR LF, as in the
// compiled table.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::eventlog {

struct MessageEntry {
    uint32_t id;
    std::string text;
};

// Catalogue files larger than this are refused: no source has nearly that many texts.
constexpr size_t kMaxCatalogueFileBytes = 4 * 1024 * 1024;

class QLPC_EXPORT MessageCatalogue {
public:
    MessageCatalogue() = default;

    // Parses the file text; InvalidData for a malformed header, a number out of range, a
    // duplicate identifier or a text that is never ended. `errorLine` (when given) receives the
    // 1-based line of the first fault.
    static base::Result<MessageCatalogue> parse(std::string_view text, size_t* errorLine = nullptr);

    // Reads and parses a catalogue file: FileNotFound/PathNotFound/AccessDenied from the file
    // system, InvalidData from the parser or for a file over the size limit.
    static base::Result<MessageCatalogue> load(const std::string& path);

    // A catalogue compiled into the code that uses it; texts are taken as given (no CR LF is
    // added). A later entry with the same identifier replaces an earlier one.
    static MessageCatalogue fromTable(const std::vector<MessageEntry>& table);

    // The text of `id`, or nullptr.
    const std::string* find(uint32_t id) const;

    void insert(uint32_t id, std::string text);
    std::vector<MessageEntry> entries() const;
    size_t size() const { return m_texts.size(); }
    bool empty() const { return m_texts.empty(); }

private:
    std::map<uint32_t, std::string> m_texts;
};

} // namespace platform::eventlog
