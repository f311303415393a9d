#pragma once

// Starting a service's program detached from the caller: in a session of its own, with no
// controlling terminal, standard input from /dev/null and its output appended to a log under the
// run root, and with the status file's description (which carries the life lock) inherited.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace platform::service {

inline constexpr const char* kServiceNameVariable = "QLPC_SERVICE_NAME";
inline constexpr const char* kStatusFdVariable = "QLPC_SERVICE_STATUS_FD";

struct LaunchRequest {
    std::string program;            // the resolved file
    std::vector<std::string> argv;  // argv[0] included
    std::string serviceName;
    int statusFd = -1;
    std::string logPath;
};

struct Launched {
    pid_t processId = 0;
    pid_t processGroup = 0; // the new session, which outlives the short-lived process that made it
};

// Returns once the program has been executed (or has failed to be: its errno as the error).
base::Result<Launched> launchDetached(const LaunchRequest& request);

} // namespace platform::service
