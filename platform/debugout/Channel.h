#pragma once

// Where the debug-output channel of this system root lives: an AF_UNIX datagram socket in the
// run root's folder of channels, "$QLPC_RUNDIR/debugout". That folder is made by the first
// reader, 02775 in the administrators' group (the system root's), so only its owner (root, or
// whoever made the run root) and administrators can put a socket there: no other user can take
// the channel's name, and a writer checks who owns the socket it reached. Beside each socket a
// lock file (0660, so only they can open it) is held by the channel's reader for its life; a
// reader that ends, however it ends, frees the channel at once, and the next one replaces the
// socket it left. QLPC_DEBUG_CHANNEL names the channel directly; otherwise the name is derived
// from the real path of QLPC_SYSROOT, so every system root (and every test's temporary root) has
// a channel of its own. The variables are read at each use.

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
constexpr const char* kRunDirectoryVariable = "QLPC_RUNDIR";
constexpr const char* kDefaultRunDirectory = "/run/qlpc";
constexpr const char* kChannelFolderName = "debugout";
constexpr const char* kDerivedNamePrefix = "qlpc.debugout.";
constexpr const char* kLockSuffix = ".lock";
// The longest channel name: what sun_path holds without its terminating zero.
constexpr size_t kMaxChannelName = sizeof(sockaddr_un::sun_path) - 1;

// The channel's name (without the abstract namespace's leading zero) for the given variable
// values; null stands for an unset variable. A QLPC_DEBUG_CHANNEL value too long for an abstract
// name is replaced by a name derived from it.
QLPC_EXPORT std::string channelNameFor(const char* channelVariable, const char* systemRootVariable);

// The channel's name from the environment as it is now.
QLPC_EXPORT std::string channelName();

// "$QLPC_RUNDIR/debugout" (default /run/qlpc/debugout), as the environment is now.
QLPC_EXPORT std::string channelFolder();

// The socket's file name in the folder: the channel's name itself when it is a plain file name
// that does not start with a dot and leaves room for the folder in sun_path, else a name
// derived from it (so a name can never be a lock file's or reach outside the folder).
QLPC_EXPORT std::string channelFileName(std::string_view folder, std::string_view name);

struct ChannelAddress {
    std::string path;     // of the socket
    std::string lockPath; // its reader's lock file, beside it
    sockaddr_un address{};
    socklen_t length = 0; // 0: the folder's path leaves no room for a socket name
};

// The channel's socket in the folder of the run root as the environment is now, or in `folder`.
QLPC_EXPORT ChannelAddress channelAddress(std::string_view name);
QLPC_EXPORT ChannelAddress channelAddressIn(std::string_view folder, std::string_view name);

} // namespace platform::debugout
