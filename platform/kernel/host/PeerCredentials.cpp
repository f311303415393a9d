#include "platform/kernel/host/PeerCredentials.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace platform::kernel::host {

namespace {

constexpr std::string_view kGroupsField = "Groups:";
// More than any system allows a process (NGROUPS_MAX is 65536).
constexpr size_t kMaxGroups = 65536;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<gid_t> parseStatusGroups(std::string_view text)
{
    std::vector<gid_t> groups;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kGroupsField.size()) != kGroupsField)
            continue;
        std::string_view rest = line.substr(kGroupsField.size());
        while (!rest.empty()) {
            while (!rest.empty() && isBlank(rest.front()))
                rest.remove_prefix(1);
            if (rest.empty())
                break;
            uint64_t value = 0;
            auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc() || value > std::numeric_limits<gid_t>::max() || groups.size() >= kMaxGroups ||
                (next != rest.data() + rest.size() && !isBlank(*next)))
                return {};
            groups.push_back(static_cast<gid_t>(value));
            rest.remove_prefix(static_cast<size_t>(next - rest.data()));
        }
        return groups;
    }
    return groups;
}

base::Result<Requestor> peerRequestor(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return base::fail(base::errorFromErrno(errno));
    Requestor requestor;
    requestor.uid = credentials.uid;
    requestor.gid = credentials.gid;
    requestor.pid = credentials.pid;
    // A peer that is already gone keeps its primary group only; its requests end with it.
    std::ifstream status("/proc/" + std::to_string(credentials.pid) + "/status");
    if (status) {
        std::ostringstream text;
        text << status.rdbuf();
        requestor.groups = parseStatusGroups(text.str());
    }
    return requestor;
}

} // namespace platform::kernel::host
