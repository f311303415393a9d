#pragma once

// The driver service's process, shared by `qlpc` (the PCI-scan start-up) and `qlpc_wdm` (the
// Plug and Play start-up, fed by the simulated bus's hot-plug): it hosts the kernel layer, the
// driver and the simulated machine of the simulator file, serves each board device on its
// socket and the machine on the simulator-control socket, and answers the service manager.
//
//   qlpc [--simfile PATH]       PATH: the simulator file ($QLPC_SYSROOT/qlpcsim.conf)
//
// The service's "Parameters" key: "AdminGroup" (the group whose members may change a board or
// the simulated machine besides root and the service's own user; unset, the administrators of
// platform/base/Administrator.h: the system root's owner and group), "DeviceGroup" (the group the
// device and control sockets are given; the service's own by default), and the driver's own
// values ("BreakOnEntry", "TraceLevel", "VendorId").

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/kernel/FileObject.h"

namespace platform::kernel::host::daemon {

enum class DriverModel { PciScan, PlugAndPlay };

constexpr const char* kServiceName = "qlpc";
constexpr const char* kDriverRegistryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc";

// The service's own event-log messages (beside the driver's, under the same source).
namespace messages {
constexpr uint32_t QLPC_SIMULATOR_FILE = 0xC0070101; // %1 the file, %2 what is wrong with it
constexpr uint32_t QLPC_UNCLEAN_END = 0x80070102;    // %1 the process id of the run that did not end
} // namespace messages

struct DaemonOptions {
    std::string simulatorFile; // empty: the system root's
};

// False (with `error`) for an argument the program does not take.
bool parseDaemonArguments(int argc, char** argv, DaemonOptions& options, std::string& error);

// The board-changing rule: root, the service's own user, or a member of the admin group (an
// administrator when no admin group is configured).
bool mayChangeBoard(const Requestor& peer, std::optional<gid_t> adminGroup);

// The program's main: runs the service dispatcher until the service has stopped.
int runDaemon(DriverModel model, int argc, char** argv);

} // namespace platform::kernel::host::daemon
