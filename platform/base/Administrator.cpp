/*
 * Decides who counts as an administrator by comparing a process's or socket peer's ids with the
 * owner and group of the system root directory. One step collects the ids, another reads the
 * directory, and the shorter isAdministrator overloads fill in the rest for the one that holds the
 * rule. Nothing is cached, so a changed owner counts from the next call.
 */
#include "platform/base/Administrator.h"

#include "platform/base/Error.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform::base {

namespace {
constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";
// More than any kernel lets a process have (NGROUPS_MAX is 65536).
constexpr size_t kMaxGroups = 65536;
} // namespace

bool Identity::inGroup(gid_t group) const
{
    return gid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

Identity processIdentity()
{
    Identity who;
    who.uid = ::geteuid();
    who.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        who.groups.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, who.groups.data());
        // The list can shrink between the two calls, so it is cut to what the second returned; if
        // that fails it is empty.
        who.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return who;
}

Result<Identity> peerIdentity(int socketFd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return fail(errorFromErrno(errno));
    Identity who;
    who.uid = credentials.uid;
    who.gid = credentials.gid;
#ifdef SO_PEERGROUPS
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            who.groups = std::move(groups);
            break;
        }
        // ERANGE leaves the size needed in `bytes`: with 100 groups the first try at 64 fails and
        // the next has 100. A size that does not grow would loop for ever, so it ends the search.
        if (errno != ERANGE || bytes / sizeof(gid_t) <= groups.size() || bytes / sizeof(gid_t) > kMaxGroups)
            break; // primary gid only
        groups.resize(bytes / sizeof(gid_t));
    }
#endif
    return who;
}

std::string systemRootPath()
{
    const char* root = std::getenv("QLPC_SYSROOT");
    return root && *root ? std::string(root) : std::string(kDefaultSystemRoot);
}

std::optional<SystemRootOwner> systemRootOwner(const std::string& systemRoot)
{
    struct stat info {};
    if (::stat(systemRoot.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return SystemRootOwner{info.st_uid, info.st_gid};
}

bool isAdministrator(const Identity& who, const std::string& systemRoot)
{
    if (who.uid == 0)
        return true;
    const auto owner = systemRootOwner(systemRoot);
    // Without a directory to compare with, only uid 0 passes.
    if (!owner)
        return false;
    return who.uid == owner->uid || who.inGroup(owner->gid);
}

bool isAdministrator(const Identity& who)
{
    return isAdministrator(who, systemRootPath());
}

bool isAdministrator()
{
    return isAdministrator(processIdentity());
}

} // namespace platform::base
