#include "platform/pipe/PipeClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/pipe/Connection.h"
#include "platform/pipe/Handshake.h"
#include "platform/pipe/PipeName.h"

namespace platform::pipe {

using base::ErrorCode;

namespace {

// The server's I/O thread answers at once; this only bounds a server that is stopped or wedged.
constexpr int kHandshakeTimeoutMs = 5000;
constexpr const char* kPipeFolder = "pipe";
// Room for a longer (foreign) answer, so it is seen as malformed rather than cut to fit.
constexpr size_t kAnswerRoom = 16;

base::Failure failLast(ErrorCode code)
{
    base::setLastError(code);
    return base::fail(code);
}

bool hasAccess(PipeAccess access, PipeAccess wanted)
{
    return (static_cast<uint8_t>(access) & static_cast<uint8_t>(wanted)) != 0;
}

ErrorCode connectError(int err)
{
    switch (err) {
    case ENOENT:
    case ECONNREFUSED: // the socket file of a server that has died
        return ErrorCode::FileNotFound;
    case EAGAIN: // the listen queue is full: clients are queueing for the one instance
        return ErrorCode::PipeBusy;
    default:
        return base::errorFromErrno(err);
    }
}

// Waits for the server's answer on a connected socket.
ErrorCode awaitAnswer(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, kHandshakeTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return ErrorCode::PipeBusy;
    std::array<uint8_t, kAnswerRoom> frame{};
    ssize_t got;
    do {
        got = ::recv(fd, frame.data(), frame.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return ErrorCode::FileNotFound; // the server closed the pipe before answering
    auto answer = parseHandshake(std::span<const uint8_t>(frame.data(), static_cast<size_t>(got)));
    if (!answer)
        return answer.error();
    return *answer == HandshakeAnswer::Accepted ? ErrorCode::Success : ErrorCode::PipeBusy;
}

} // namespace

PipeClient::PipeClient(PipeAccess access)
    : PipeEnd(hasAccess(access, PipeAccess::Read), hasAccess(access, PipeAccess::Write), PipeState::Connected)
{
}

PipeClient::~PipeClient() = default;

base::Result<std::shared_ptr<PipeClient>> PipeClient::open(std::string_view name, PipeAccess access)
{
    return open(name, access, ::geteuid());
}

base::Result<std::shared_ptr<PipeClient>> PipeClient::open(std::string_view name, PipeAccess access, uid_t account)
{
    // Root's pipes first (the services'), then the account's the caller expects, then the
    // caller's own: a pipe of any other user is never reached, and a server is believed only
    // when it is the user of its folder.
    std::vector<uid_t> owners{0};
    for (uid_t owner : {account, ::geteuid()}) {
        if (std::find(owners.begin(), owners.end(), owner) == owners.end())
            owners.push_back(owner);
    }
    auto leaf = pipeLeafName(name);
    if (!leaf)
        return failLast(leaf.error());
    if (auto checked = pipeSocketPath(name); !checked)
        return failLast(checked.error());
    // Each owner's folders in turn (another user may hold the plain "<UID>", see PipeName.h).
    std::vector<std::pair<uid_t, std::string>> candidates;
    for (uid_t owner : owners) {
        for (const auto& folder : detail::accountFolders(kPipeFolder, owner)) {
            std::string path = folder + "/" + *leaf;
            if (path.size() < sizeof(sockaddr_un::sun_path))
                candidates.emplace_back(owner, std::move(path));
        }
    }
    ErrorCode failure = ErrorCode::FileNotFound;
    for (const auto& [owner, path] : candidates) {
        // Non-blocking while connecting: a full listen queue is "busy", not a wait without end.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return failLast(base::errorFromErrno(errno));
        // Owns fd from here on.
        auto connection = std::make_shared<detail::Connection>(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int connected;
        do {
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (connected != 0 && errno == EINTR);
        if (connected != 0) {
            const ErrorCode error = connectError(errno);
            if (error == ErrorCode::FileNotFound)
                continue;
            return failLast(error);
        }
        const auto server = base::peerIdentity(fd);
        if (!server || server->uid != owner) {
            failure = ErrorCode::AccessDenied;
            continue;
        }
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            return failLast(base::errorFromErrno(errno));
        if (ErrorCode answer = awaitAnswer(fd); answer != ErrorCode::Success)
            return failLast(answer);

        std::shared_ptr<PipeClient> client(new PipeClient(access));
        client->m_connection = std::move(connection);
        base::setLastError(ErrorCode::Success);
        return client;
    }
    return failLast(failure);
}

} // namespace platform::pipe
