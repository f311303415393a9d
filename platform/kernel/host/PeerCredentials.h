#pragma once

// Who is at the other end of a device socket: the kernel's credentials of the connecting
// process (SO_PEERCRED) and its supplementary groups, read from /proc/<pid>/status.

#include <sys/types.h>

#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/kernel/FileObject.h"

namespace platform::kernel::host {

// The groups of a "Groups:" line of a /proc status text (empty when there is none or it does
// not parse).
QLPC_EXPORT std::vector<gid_t> parseStatusGroups(std::string_view statusText);

// The Requestor of the peer of a connected AF_UNIX socket.
QLPC_EXPORT base::Result<Requestor> peerRequestor(int fd);

} // namespace platform::kernel::host
