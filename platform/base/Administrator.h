#pragma once

// The one notion of administrator on this system: root, the owner of the system root
// ($QLPC_SYSROOT), or a member of the system root's group (the group that may write the
// machine-wide registry and control services). Every privilege check — the driver service's
// board-changing rule, the service manager, the simulator-control socket, the GUIs — asks here.

#include "platform/base/Export.h"
#include "platform/base/Result.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::base {

// Who a process or a socket peer is: effective uid and gid and the supplementary groups.
struct QLPC_EXPORT Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    bool inGroup(gid_t group) const;
};

// The calling process (effective ids, supplementary groups).
QLPC_EXPORT Identity processIdentity();

// The peer of a connected Unix socket, taken from the kernel at connect time (SO_PEERCRED and
// SO_PEERGROUPS); when the kernel cannot give the groups, only the primary gid counts.
QLPC_EXPORT Result<Identity> peerIdentity(int socketFd);

// The owner and group of the system root, or none when it cannot be read.
struct QLPC_EXPORT SystemRootOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};
QLPC_EXPORT std::optional<SystemRootOwner> systemRootOwner(const std::string& systemRoot);

// The rule itself, against a given system root (the tests' temporary one) or $QLPC_SYSROOT
// (default /var/lib/qlpc). Root is an administrator even when the system root is missing.
QLPC_EXPORT bool isAdministrator(const Identity& who, const std::string& systemRoot);
QLPC_EXPORT bool isAdministrator(const Identity& who);
QLPC_EXPORT bool isAdministrator();

// $QLPC_SYSROOT, or /var/lib/qlpc.
QLPC_EXPORT std::string systemRootPath();

} // namespace platform::base
