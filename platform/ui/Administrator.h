#pragma once

// "A member of the built-in Administrators group" on this system: the platform's one rule
// (platform/base/Administrator.h), asked for the calling process. Qt-free.

#include <string>

#include "platform/base/Administrator.h"
#include "platform/base/Export.h"

namespace platform::ui {

QLPC_EXPORT bool isAdministrator();
QLPC_EXPORT bool isAdministrator(const platform::base::Identity& who, const std::string& systemRoot);

} // namespace platform::ui
