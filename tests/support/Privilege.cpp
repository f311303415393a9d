#include "tests/support/Privilege.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tests::support {

std::optional<Identity> unprivilegedUser()
{
    if (geteuid() != 0)
        return std::nullopt;
    if (passwd* pw = getpwnam("nobody"))
        return Identity{pw->pw_uid, pw->pw_gid};
    return Identity{65534, 65534};
}

gid_t spareGroup()
{
    // Far above the ranges that distributions hand out, and never a primary group here.
    for (gid_t gid = 54321; gid < 54400; ++gid) {
        if (!getgrgid(gid))
            return gid;
    }
    return 54399;
}

int runAs(const Identity& who, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)
            _exit(255);
        int result = body();
        _exit(result & 0xFF);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (!WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

} // namespace tests::support
