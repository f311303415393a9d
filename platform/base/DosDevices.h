#pragma once

// The DOS-device names of the machine ("Tovex-0"): a name published by one process (the driver
// service for its board devices) is seen by every
// other. Each name is a symbolic link QLPC_RUNDIR/dosdevices/<name> whose target text is the
// device the name stands for ("\Device\Tovex0"); the run root is read at each call. Names
// compare without regard to case, as the system's are, and keep the case they were defined in.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::base {

// Publishes `name` for `target`, replacing an earlier definition of the name in any case.
// InvalidName for an empty name, one with '/' or a zero, "." or "..", or one longer than a file
// name may be; InvalidParameter for an empty target or one with a zero.
QLPC_EXPORT Status defineDosDevice(std::string_view name, std::string_view target);

// Withdraws a name; FileNotFound when it is not defined.
QLPC_EXPORT Status removeDosDevice(std::string_view name);

// The target of a name, as QueryDosDevice gives it; FileNotFound when it is not defined.
QLPC_EXPORT Result<std::string> queryDosDevice(std::string_view name);

// Every defined name, sorted (an empty list when the folder does not exist yet).
QLPC_EXPORT std::vector<std::string> listDosDevices();

} // namespace platform::base
