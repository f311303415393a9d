#pragma once

// The command line of a window program, looked at before the window system is reached (so that
// `--help` works without a display): `--help`, `-h` or `-?` print the usage to standard output
// and give exit code 0; an argument that is neither the program's own nor one of Qt's options
// prints the usage to standard error and gives 2. Otherwise the program goes on (none).

#include "platform/base/Export.h"

#include <optional>
#include <string>

namespace platform::ui {

QLPC_EXPORT std::optional<int> checkCommandLine(int argc, char** argv, const std::string& usage);

} // namespace platform::ui
