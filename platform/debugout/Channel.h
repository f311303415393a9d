#pragma once

// Where the debug-output channel of this system root lives: an abstract AF_UNIX datagram name,
// so it needs no folder, leaves nothing behind, and is freed the moment its reader's socket
// closes. QLPC_DEBUG_CHANNEL names it directly; otherwise the name is derived from the real path
// of QLPC_SYSROOT, so every system root (and every test's temporary root) has a channel of its
// own. Both variables are read at each use.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::debugout {

constexpr const char* kChannelVariable = "QLPC_DEBUG_CHANNEL";
constexpr const char* kSystemRootVariable = "QLPC_SYSROOT";
constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";
constexpr const char* kDerivedNamePrefix = "qlpc.debugout.";
// An abstract name is sun_path without its leading zero.
constexpr size_t kMaxChannelName = sizeof(sockaddr_un::sun_path) - 1;

// The channel's name (without the abstract namespace's leading zero) for the given variable
// values; null stands for an unset variable. A QLPC_DEBUG_CHANNEL value too long for an abstract
// name is replaced by a name derived from it.
QLPC_EXPORT std::string channelNameFor(const char* channelVariable, const char* systemRootVariable);

// The channel's name from the environment as it is now.
QLPC_EXPORT std::string channelName();

struct ChannelAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

QLPC_EXPORT ChannelAddress channelAddress(std::string_view name);

} // namespace platform::debugout
