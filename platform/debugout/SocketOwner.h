#pragma once

// Who holds an abstract socket name. An abstract name has no file and so no owner to stat; the
// kernel's socket diagnostics (NETLINK_SOCK_DIAG) report each AF_UNIX socket's name and the user
// that created it, which is how a reader tells "busy, another trace monitor of ours runs" from
// "somebody else's process squats the name of this system's channel".

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::debugout {

// The user of the socket bound to the abstract `name` (given without its leading zero), or
// nothing when no socket holds it or the kernel does not tell.
QLPC_EXPORT std::optional<uid_t> abstractNameOwner(std::string_view name);

// What one received block of a socket-diagnostics dump says: the owner when the block holds
// the socket looked for, and whether the dump has ended (its last message, or an error).
struct DiagScan {
    std::optional<uint32_t> owner;
    bool done = false;
};

// Walks the netlink messages of `bytes` (host byte order, as the kernel sends them) without
// ever reading outside them; a malformed message ends the dump.
QLPC_EXPORT DiagScan scanDiagReply(std::span<const uint8_t> bytes, std::string_view abstractName);

} // namespace platform::debugout
