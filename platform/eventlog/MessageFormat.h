#pragma once

// Rendering an entry's description the way the system's event viewer does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"

namespace platform::eventlog {

// Expands a message text with insertion strings: %1 ... %99 take the strings in order (an
// optional printf-style "!fmt!" after the number is accepted; the string is inserted as it is),
// a number with no string stays as written; %n is a line break (CR LF), %r a carriage return,
// %t a tab, %b a blank, %0 ends the text there, and % before any other character gives that
// character (%%, %., %!). Inserted strings are not expanded again.
QLPC_EXPORT std::string formatMessage(std::string_view text, const std::vector<std::string>& strings);

// The viewer's text for an entry whose source has no catalogue or no text for the identifier,
// followed by the entry's strings.
QLPC_EXPORT std::string missingDescription(uint16_t displayId, std::string_view source,
                                           const std::vector<std::string>& strings);

// CR LF and lone CR become LF and the trailing line ends go: how a console shows a description.
QLPC_EXPORT std::string displayText(std::string_view text);

} // namespace platform::eventlog
