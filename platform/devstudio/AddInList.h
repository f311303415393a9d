#pragma once

// The host's list of add-ins, per user: HKEY_CURRENT_USER "Software\Devstudio\AddIns\<ProgID>"
// with the DWORDs "Enabled" (the host connects it at start) and "Connected" (0 until the
// add-in's first successful connection: its first-time flag).

#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::devstudio {

inline constexpr const char* kAddInsKey = "Software\\Devstudio\\AddIns";

struct AddInEntry {
    std::string progId;
    bool enabled = false;
    bool connectedBefore = false;
};

// Every listed add-in, in the store's order; an empty list when the key is missing.
QLPC_EXPORT std::vector<AddInEntry> listAddIns();
// Lists the add-in (a ProgID of the class store's rule) and sets "Enabled"; keeps "Connected".
QLPC_EXPORT base::Status enableAddIn(const std::string& progId, bool enabled);
// Records the first successful connection.
QLPC_EXPORT base::Status markConnected(const std::string& progId);

} // namespace platform::devstudio
