#pragma once

// Installed services: one registry key each under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services, read on every use so that a definition
// another process changes is seen at once.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr size_t kMaxServiceNameLength = 256;

// A name the manager accepts: 1 to 256 bytes, no slash, backslash or control character.
base::Status validateName(std::string_view name);

// An account's form: empty, or "user" or "user:group" without blanks, slashes or a second ':'
// (InvalidServiceAccount otherwise). Whether the user and group exist is seen at the start.
base::Status validateAccount(std::string_view account);

// The definition's environment: "NAME=value" entries with a NAME of letters, digits and '_'
// (not starting with a digit), each name once, and neither of the names the launcher sets
// itself (InvalidParameter otherwise).
base::Status validateEnvironment(const std::vector<std::string>& environment);

// ServiceDoesNotExist when there is no such key.
base::Result<ServiceConfig> readConfig(std::string_view name);
// ServiceExists when the name is taken (in any case).
base::Status createConfig(const ServiceConfig& config);
base::Status removeConfig(std::string_view name);
base::Result<std::vector<ServiceConfig>> allConfigs();

// Whether the caller may change services: an administrator (platform/base/Administrator.h), or
// before the system root has been made, whoever may create it (write access to its nearest
// existing parent).
bool mayAdminister();

} // namespace platform::service
