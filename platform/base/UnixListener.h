#pragma once

// The listening socket of a local server: a non-blocking SOCK_SEQPACKET bound at `path` (its
// folder made with `folderMode` when missing, a stale socket of a dead server replaced), given
// `mode` and, when set, `group`, then listening. Fails InvalidName for a path too long for a
// socket address and AccessDenied when the folder may not be written.

#include "platform/base/Export.h"
#include "platform/base/Result.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::base {

QLPC_EXPORT Result<int> listenUnixSeqPacket(const std::string& path, mode_t folderMode, mode_t mode,
                                            std::optional<gid_t> group, int backlog);

} // namespace platform::base
