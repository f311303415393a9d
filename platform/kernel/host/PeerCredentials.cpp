/*
 * Builds a Requestor from two queries on the socket: uid, gid and groups come from
 * base::peerIdentity(), the pid from SO_PEERCRED. If either fails, the caller gets that error and
 * no partly filled Requestor.
 */
#include "platform/kernel/host/PeerCredentials.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/base/Administrator.h"

namespace platform::kernel::host {

base::Result<Requestor> peerRequestor(int fd)
{
    auto identity = base::peerIdentity(fd);
    if (!identity.ok())
        return base::fail(identity.error());
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return base::fail(base::errorFromErrno(errno));
    Requestor requestor;
    requestor.uid = identity.value().uid;
    requestor.gid = identity.value().gid;
    requestor.groups = std::move(identity.value().groups);
    requestor.pid = credentials.pid;
    return requestor;
}

} // namespace platform::kernel::host
