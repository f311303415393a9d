#pragma once

// Class, interface and type-library identifiers as texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// with hexadecimal digits. They compare without regard to case and are written in upper case.
// Only that one form is taken: no bare digits, no missing braces, no blanks.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::ui::com {

// The upper-case form of an identifier text, or none when the text is not one.
QLPC_EXPORT std::optional<std::string> canonicalGuid(std::string_view text);

// Whether both texts are identifiers and name the same one.
QLPC_EXPORT bool sameGuid(std::string_view a, std::string_view b);

} // namespace platform::ui::com
