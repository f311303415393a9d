/*
 * Serves the voice host over a Unix packet socket from one thread, which polls the listener, an
 * eventfd and each accepted client. Requests travel from a client's packet through run() to the
 * host, and answers and events come back through a callback that writes straight to the client's
 * socket. The callback and the thread share a Connection, whose broken flag together with the
 * eventfd hands a failed send back to the thread. That thread alone adds and removes connections.
 * stop() uses the same eventfd to end the loop, then joins the thread before it closes the
 * descriptors.
 */
#include "sim/voicebus/VoiceServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/base/UnixListener.h"
#include "platform/voice/client/VoiceClient.h"

namespace sim::voicebus {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Status;

namespace {

constexpr mode_t kSocketMode = 0660;
constexpr mode_t kRunDirMode = 0755;
constexpr int kBacklog = 16;
constexpr size_t kMaxFrame = 4096;
constexpr int kSendBuffer = 1 << 20; // about a thousand queued events of a channel
// The first two poll slots are fixed and connections follow them, so erasing a connection never
// moves the listener or the eventfd.
constexpr size_t kListenIndex = 0, kWakeIndex = 1, kFirstConnection = 2;

} // namespace

// Owned by the map in run(); the host's callback holds only a weak reference. The flag is atomic
// because the callback sets it while the server thread reads it.
struct VoiceServer::Connection {
    int fd = -1;
    uint32_t session = 0;
    std::atomic<bool> broken{false};
};

// Opens nothing yet. The path is worked out from m_options, not from the moved-from argument, and
// this relies on the class declaring m_options before m_path.
VoiceServer::VoiceServer(VoiceHost& host, VoiceServerOptions options)
    : m_host(host), m_options(std::move(options)),
      m_path(m_options.socketPath.empty() ? platform::voice::voiceSocketPath() : m_options.socketPath)
{
}

VoiceServer::~VoiceServer()
{
    stop();
}

Status VoiceServer::start()
{
    auto listening = platform::base::listenUnixSeqPacket(m_path, kRunDirMode, kSocketMode, m_options.group, kBacklog);
    if (!listening.ok())
        return fail(listening.error());
    m_listen = listening.value();
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set before the thread starts, since run() leaves its loop as soon as it sees false.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

void VoiceServer::stop()
{
    // The exchange lets one caller do the teardown; a second stop(), or the destructor after one,
    // returns here. If poll failed and the thread has already ended, the flag is still true and
    // the join below still happens.
    if (!m_running.exchange(false))
        return;
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
    // The thread polls both descriptors, so they are closed only once it has ended.
    m_thread.join();
    close(m_wake);
    close(m_listen);
    (void)unlink(m_path.c_str());
    m_wake = m_listen = -1;
}

bool VoiceServer::peerAllowed(int fd) const
{
    const auto peer = platform::base::peerIdentity(fd);
    if (!peer)
        return false;
    if (peer->uid == 0 || peer->uid == geteuid())
        return true;
    // The group may be the peer's primary group or one of its supplementary ones.
    const gid_t group = m_options.group.value_or(getegid());
    return peer->gid == group || peer->inGroup(group);
}

void VoiceServer::run()
{
    std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
    std::map<int, std::shared_ptr<Connection>> connections;
    std::vector<uint8_t> buffer(kMaxFrame);
    auto drop = [&](int fd) {
        auto it = connections.find(fd);
        if (it == connections.end())
            return;
        // The session ends before the descriptor is closed: the kernel may give the same number to
        // the next client, and a late frame for the old session would then reach the new one.
        m_host.disconnect(it->second->session);
        close(fd);
        connections.erase(it);
    };
    while (m_running) {
        // There is no timeout, so a stop or a failed send is noticed only through the eventfd.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[kWakeIndex].revents) {
            // Reading sets the counter back to zero; otherwise poll would return at once on every
            // turn. If this is not a stop, a send has failed, and the sweep below finds the
            // connection by its flag.
            uint64_t count = 0;
            (void)!read(m_wake, &count, sizeof count);
            if (!m_running)
                break;
        }
        if (fds[kListenIndex].revents & POLLIN) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                if (!peerAllowed(client)) {
                    close(client);
                } else {
                    (void)setsockopt(client, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
                    const auto peer = platform::base::peerIdentity(client);
                    // Narrower than peerAllowed(): a member of the device group gets a session,
                    // but no right to the lease unless it is also an administrator.
                    const bool mayLease = peer && (peer->uid == 0 || peer->uid == geteuid()
                                                   || platform::base::isAdministrator(*peer));
                    auto connection = std::make_shared<Connection>();
                    connection->fd = client;
                    const std::weak_ptr<Connection> weak = connection;
                    const int wake = m_wake;
                    connection->session = m_host.connect(
                        [weak, wake](std::vector<uint8_t> frame) {
                            const auto c = weak.lock();
                            if (!c || c->broken)
                                return;
                            // A packet socket takes a frame whole or not at all. A full buffer
                            // gives -1 here instead of waiting, and a closed peer gives an error
                            // instead of SIGPIPE.
                            if (send(c->fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                != static_cast<ssize_t>(frame.size())) {
                                // The callback does not drop the connection itself, because the
                                // map and the poll list belong to the server thread.
                                c->broken = true;
                                const uint64_t one = 1;
                                (void)!write(wake, &one, sizeof one);
                            }
                        },
                        mayLease);
                    connections[client] = connection;
                    // The new entry has no revents, so the sweep below does not read from it until
                    // poll has reported on it.
                    fds.push_back({client, POLLIN, 0});
                }
            }
        }
        // The index moves on only when the entry stays; after an erase the next connection already
        // stands at i.
        for (size_t i = kFirstConnection; i < fds.size();) {
            const int fd = fds[i].fd;
            bool gone = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || connections[fd]->broken;
            if (!gone && (fds[i].revents & POLLIN)) {
                const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
                // Zero means that the peer closed. EAGAIN and EINTR only mean that there is
                // nothing to read now, so the connection stays.
                if (got <= 0)
                    gone = got == 0 || (errno != EAGAIN && errno != EINTR);
                else if (const std::span<const uint8_t> frame(buffer.data(), size_t(got));
                         !platform::voice::decodeRequest(frame) && !platform::voice::decodeWave(frame))
                    gone = true; // not our protocol: there is no id to answer
                else
                    m_host.receive(connections[fd]->session, std::span<const uint8_t>(buffer.data(), size_t(got)));
                // The host may answer from within receive(), and that send can fail, so the flag
                // is looked at again.
                gone = gone || connections[fd]->broken;
            }
            if (gone) {
                drop(fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
    // Ends the sessions still open when the loop stops. Each drop erases its entry, so the first
    // one is taken anew each time.
    while (!connections.empty())
        drop(connections.begin()->first);
}

} // namespace sim::voicebus
