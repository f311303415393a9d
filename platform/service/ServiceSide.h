#pragma once

// The service program's side: StartServiceCtrlDispatcher, RegisterServiceCtrlHandler and
// SetServiceStatus.
//
// The program's main calls startServiceCtrlDispatcher(), which runs each service's main on a
// thread of its own and serves the service's control socket on the calling thread: the
// handler registered for the service is called there, one control at a time, as the system
// calls a handler on its dispatcher thread. The dispatcher returns once the service has reported
// stopped; the process then ends, and its status reads stopped when it has.
//
// A program started by the service manager inherits its status file (and the life lock with
// it). A program started by hand registers under its table's first name when that service is not
// already running, so that a service run in the foreground is seen like one started by the
// manager.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service {

// ServiceMain: argument 0 is the service's name, then the arguments the start was given.
using ServiceMainFunction = std::function<void(const std::vector<std::string>& arguments)>;
// Handler: called with each control (a Control number) on the dispatcher's thread.
using HandlerFunction = std::function<void(uint32_t control)>;

struct ServiceTableEntry {
    std::string name;
    ServiceMainFunction main;
};

// SERVICE_STATUS_HANDLE.
struct ServiceStatusHandle {
    uint64_t value = 0;
    bool operator==(const ServiceStatusHandle&) const = default;
};

// Runs until the service has reported stopped. ServiceAlreadyRunning when the service runs
// already (a second copy started by hand) or the dispatcher runs in this process already;
// ServiceDoesNotExist when the table does not name the service the manager started.
QLPC_EXPORT base::Status startServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& table);

// Called from the service's main, before its first status report. ServiceDoesNotExist when the
// name is not the service this process runs.
QLPC_EXPORT base::Result<ServiceStatusHandle> registerServiceCtrlHandler(std::string_view name, HandlerFunction handler);

// InvalidHandle for a handle registerServiceCtrlHandler did not give; InvalidData for a state
// outside 1-7.
QLPC_EXPORT base::Status setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

} // namespace platform::service
