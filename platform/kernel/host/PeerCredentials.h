#pragma once

// Who is at the other end of a device socket: the kernel's credentials of the connecting
// process and its supplementary groups, both as they were when it connected (SO_PEERCRED,
// SO_PEERGROUPS): what the process became since, or a process that reused its pid, does not
// count.

#include <sys/types.h>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/kernel/FileObject.h"

namespace platform::kernel::host {

// The Requestor of the peer of a connected AF_UNIX socket.
QLPC_EXPORT base::Result<Requestor> peerRequestor(int fd);

} // namespace platform::kernel::host
