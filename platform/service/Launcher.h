#pragma once

// Starting a service's program detached from the caller: in a session of its own, with no
// controlling terminal, standard input from /dev/null and its output appended to a log under the
// run root, and with the status file's description (which carries the life lock) inherited.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/service/Account.h"

namespace platform::service {

inline constexpr const char* kServiceNameVariable = "QLPC_SERVICE_NAME";
inline constexpr const char* kStatusFdVariable = "QLPC_SERVICE_STATUS_FD";
// The descriptors a service may open (see the README on 100-channel servers).
inline constexpr unsigned long kServiceDescriptorLimit = 65536;

struct LaunchRequest {
    std::string program;            // the resolved file
    std::vector<std::string> argv;  // argv[0] included
    std::string serviceName;
    int statusFd = -1;
    std::string logPath;
    // The user the program becomes before it runs (only root's start sets one).
    std::optional<Account> account;
    // The definition's "NAME=value" entries, over the clean set of the starter's.
    std::vector<std::string> environment;
};

struct Launched {
    pid_t processId = 0;
    pid_t processGroup = 0; // the new session, which outlives the short-lived process that made it
};

// Returns once the program has been executed (or has failed to be: its errno as the error).
// The service gets a clean environment: what passedToServices() lets through of the starter's,
// with the request's own entries over it (replacing a same-named one), the account's HOME, and
// the launcher's two variables.
base::Result<Launched> launchDetached(const LaunchRequest& request);

// Whether a "NAME=value" entry of the starter's environment goes to the services it starts.
bool passedToServices(std::string_view entry);

} // namespace platform::service
