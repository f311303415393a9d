#pragma once

// Key paths and the comparison of names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::registry {

// Splits a backslash path into its names; empty names (doubled or outer backslashes) are skipped.
// Fails with InvalidParameter for a name longer than the registry allows.
QLPC_EXPORT base::Result<std::vector<std::string_view>> splitPath(std::string_view path);

// The form under which names compare and sort: ASCII letters folded to upper case, as the
// system's platform compares them; other bytes stay as they are.
QLPC_EXPORT std::string foldName(std::string_view name);

} // namespace platform::registry
