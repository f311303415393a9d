#include "platform/base/UnixListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::base {

Result<int> listenUnixSeqPacket(const std::string& path, mode_t folderMode, mode_t mode, std::optional<gid_t> group,
                                int backlog)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const std::string directory = path.substr(0, path.rfind('/'));
    if (!directory.empty())
        (void)::mkdir(directory.c_str(), folderMode);
    // A socket left by a server that died is stale: the caller's service lock says this one is ours.
    (void)::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(ErrorCode::GenFailure);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(path.c_str(), mode) != 0
        || (group && ::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0)
        || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error == EACCES ? ErrorCode::AccessDenied : ErrorCode::GenFailure);
    }
    return fd;
}

} // namespace platform::base
