#pragma once

// A driver's "Parameters" values: DWORDs under the driver's service key
// ("\Registry\Machine\System\CurrentControlSet\Services\<name>\Parameters"), read from the
// machine hive. A missing key or value reads as 0.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::kernel {

// The machine-hive path of a registry path given to a driver entry ("\Registry\Machine\X" -> "X").
QLPC_EXPORT std::string machineKeyPath(std::string_view registryPath);
QLPC_EXPORT uint32_t readParameterDword(std::string_view registryPath, std::string_view name);

} // namespace platform::kernel
