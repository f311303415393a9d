#pragma once

#include "platform/base/Export.h"

#include <string>

namespace platform::wave {

// Where the WAV-file sink writes: "$QLPC_USERROOT/wave" (each open a new "sink-<pid>-<n>.wav").
QLPC_EXPORT std::string sinkFolder();

} // namespace platform::wave
