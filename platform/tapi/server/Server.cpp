/*
 * Serves the telephony host on a Unix seqpacket socket, where one record carries one protocol
 * frame. The threads made by start() take turns at an epoll loop that accepts peers, reads frames
 * into a batch of jobs and sends waiting output; those jobs call Host::handle(). Answers come back
 * through sink(), which sends at once when it can and otherwise queues the frame and wakes the
 * loop. A connection ends in drop(), which unlists it and leaves the host's disconnect and the
 * closing of the descriptor to a job. stop() ends the loop first, then drops the connections, then
 * lets the threads finish the jobs.
 */
#include "platform/tapi/server/Server.h"

#include <grp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/pipe/PipeName.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Protocol.h"
#include "platform/tapi/host/Host.h"

namespace platform::tapi {

namespace {

// Connecting to a Unix socket needs write permission on its file, so this admits the owner and the
// group and leaves other users out.
constexpr mode_t kSocketMode = 0660;
constexpr int kListenBacklog = 64;
constexpr const char* kSocketName = "tapisrv.sock";
constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kDriverParametersKey = "SYSTEM\\CurrentControlSet\\Services\\qlpc\\Parameters";
// Epoll tokens 0 and 1 belong to the listener and the wake descriptor, which is why m_nextToken
// starts at 2.
constexpr uint64_t kListenerToken = 0;
constexpr uint64_t kWakeToken = 1;

// A missing key, a missing or empty value and a name the system does not know all give nullopt;
// only the unknown name is logged.
std::optional<gid_t> groupNamed(const char* key, const char* value)
{
    auto opened = registry::Key::open(registry::Hive::LocalMachine, key);
    if (!opened)
        return std::nullopt;
    auto name = opened->readString(value);
    if (!name || name->empty())
        return std::nullopt;
    if (const group* entry = ::getgrnam(name->c_str()))
        return entry->gr_gid;
    std::fprintf(stderr, "tapisrv: no group '%s' (%s)\n", name->c_str(), value);
    return std::nullopt;
}

} // namespace

// The second key is consulted whenever the first yields no usable group, so an unknown name in the
// first is logged and then passed over.
std::optional<gid_t> configuredSocketGroup()
{
    if (auto group = groupNamed(kConfigurationKey, "TapiGroup"))
        return group;
    return groupNamed(kDriverParametersKey, "DeviceGroup");
}

// No lock is held across a call into the host. The only nesting is in sink(): a connection's lock
// first, then m_attentionLock; code that needs both must keep that order.
class Server::Impl {
public:
    // Owned by m_connections until drop(), then by the job that closes it. accept() sets token and
    // session before the loop can get an event for the descriptor, and they only get read after
    // that; lock guards the other members.
    struct Connection {
        uint64_t token = 0;
        int fd = -1;
        uint64_t session = 0;
        std::mutex lock;
        std::deque<std::vector<uint8_t>> queue;
        bool closed = false;
        // Set by sink() when too many frames wait. sink() may run on any thread, so it only marks
        // the connection and the loop does the dropping.
        bool overflowed = false;
        bool watchingOutput = false;
    };

    Impl(std::shared_ptr<Host> host, ServerOptions options) : m_host(std::move(host)), m_options(std::move(options)) {}

    base::Status start();
    void stop();
    size_t connections() const
    {
        std::lock_guard guard(m_connectionsLock);
        return m_connections.size();
    }

private:
    using Job = std::function<void()>;

    void run();
    Job lead();
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void flush(const std::shared_ptr<Connection>& connection);
    void drop(const std::shared_ptr<Connection>& connection);
    void sink(const std::weak_ptr<Connection>& weak, std::vector<uint8_t> frame);
    void wake();
    void post(std::function<void()> job);
    bool mayConnect(const base::Identity& peer) const;

    std::shared_ptr<Host> m_host;
    ServerOptions m_options;
    std::string m_path;
    int m_listener = -1;
    int m_epoll = -1;
    int m_wake = -1;
    // Atomic because lead() reads it without m_jobsLock.
    std::atomic<bool> m_stopping{false};
    // Used by the thread that runs the loop only.
    std::vector<uint8_t> m_readBuffer;
    std::vector<Job> m_batch; // the requests read in one turn of the loop

    mutable std::mutex m_connectionsLock;
    std::map<uint64_t, std::shared_ptr<Connection>> m_connections;
    uint64_t m_nextToken = 2;
    // Connections whose output waits for the socket, or that must be dropped.
    std::mutex m_attentionLock;
    // Weak, so an entry does not keep a dropped connection alive. A connection may be listed
    // several times, once for each frame queued; flush() copes with finding nothing left to send.
    std::vector<std::weak_ptr<Connection>> m_attention;

    // The threads take turns at the loop: one runs it while the others run the requests and
    // wait. The one at the loop that has read a request hands the loop to an idle thread and
    // runs the request itself, sparing the request a hand-off; when no thread is idle it queues
    // the request and stays. So the loop is always run while requests are, and never runs one.
    std::mutex m_jobsLock;
    std::condition_variable m_jobsReady;
    std::deque<Job> m_jobs;
    bool m_leading = false;   // a thread runs the loop
    bool m_loopStop = false;  // no thread takes the loop again
    // A notified thread still counts here until it has the lock again, so the number means
    // something only when weighed against the jobs still in m_jobs.
    size_t m_idle = 0;        // threads waiting for work
    bool m_jobsStop = false;
    std::vector<std::thread> m_workers;
};

// With a group configured, membership counts whether it is the peer's primary or a supplementary
// one, and the server's own group no longer admits anybody. Without one, only the peer's primary
// group is compared with the server's effective group.
bool Server::Impl::mayConnect(const base::Identity& peer) const
{
    // The socket's mode already keeps others out; a peer that got through otherwise is refused.
    if (isPrivilegedPeer(peer))
        return true;
    if (m_options.group && (peer.gid == *m_options.group || peer.inGroup(*m_options.group)))
        return true;
    return !m_options.group && peer.gid == ::getegid();
}

// Meant to run once per object, as stop() leaves its flags set. A failure returns with the
// descriptors opened so far still held; stop(), which the destructor also calls, closes them.
base::Status Server::Impl::start()
{
    if (m_options.socketPath.empty()) {
        const std::string folder = pipe::runDirectory();
        ::mkdir(folder.c_str(), 0755);
        m_path = folder + "/" + kSocketName;
    } else {
        m_path = m_options.socketPath;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108 bytes a path of 107 characters is taken,
    // and one of 108 is refused instead of being cut.
    if (m_path.size() >= sizeof address.sun_path)
        return base::fail(base::ErrorCode::InvalidParameter);
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_listener < 0 || m_epoll < 0 || m_wake < 0)
        return base::fail(base::ErrorCode::NotEnoughMemory);
    ::unlink(m_path.c_str());
    // The file is made without other users' access and then given its mode and group.
    const mode_t old = ::umask(0077);
    // An existing file at the path would make bind() fail, hence the unlink before it. The mask
    // applies to the whole process, so it is restored before the result is even looked at.
    const int bound = ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0)
        return base::fail(base::ErrorCode::AccessDenied);
    if (::chmod(m_path.c_str(), kSocketMode) != 0)
        return base::fail(base::ErrorCode::AccessDenied);
    // An owner of -1 leaves the file's owner as it is.
    if (m_options.group && ::chown(m_path.c_str(), static_cast<uid_t>(-1), *m_options.group) != 0)
        return base::fail(base::ErrorCode::AccessDenied);
    // Listening comes last: until then connections are refused, so no peer gets in before the mode
    // and group are set.
    if (::listen(m_listener, kListenBacklog) != 0)
        return base::fail(base::ErrorCode::AccessDenied);
    epoll_event listen{};
    listen.events = EPOLLIN;
    listen.data.u64 = kListenerToken;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = kWakeToken;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &listen);
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wakeEvent);
    // The workers, and one more for the loop.
    for (size_t i = 0; i < std::max<size_t>(1, m_options.workers) + 1; ++i)
        m_workers.emplace_back([this] { run(); });
    return {};
}

void Server::Impl::run()
{
    std::unique_lock lock(m_jobsLock);
    for (;;) {
        // A vacant loop is taken before any queued job, since without it no new request or waiting
        // output would be noticed.
        if (!m_leading && !m_loopStop) {
            m_leading = true;
            lock.unlock();
            // lead() has already given up m_leading when it returns, so another thread can run the
            // loop during own(). An empty job means the server is stopping.
            if (Job own = lead())
                own();
            lock.lock();
            continue;
        }
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // Looked at only once the queue is empty, so the disconnect jobs posted by stop() still
        // run before the threads end.
        if (m_jobsStop)
            return;
        ++m_idle;
        m_jobsReady.wait(lock);
        --m_idle;
    }
}

void Server::Impl::post(std::function<void()> job)
{
    std::lock_guard guard(m_jobsLock);
    m_jobs.push_back(std::move(job));
    m_jobsReady.notify_one();
}

void Server::Impl::wake()
{
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void Server::Impl::sink(const std::weak_ptr<Connection>& weak, std::vector<uint8_t> frame)
{
    auto connection = weak.lock();
    if (!connection)
        return;
    std::lock_guard guard(connection->lock);
    if (connection->closed || connection->overflowed)
        return;
    // A direct send is allowed only when nothing waits; otherwise this frame would overtake the
    // queued ones.
    if (connection->queue.empty()) {
        const ssize_t n = ::send(connection->fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(frame.size()))
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return; // the reader sees the connection end
    }
    // With a limit of 2, two frames may wait and a third overflows. The queue is then emptied and
    // later frames are discarded, as the connection is about to be dropped.
    if (connection->queue.size() >= m_options.maxQueuedFrames) {
        connection->overflowed = true;
        connection->queue.clear();
    } else {
        connection->queue.push_back(std::move(frame));
    }
    {
        std::lock_guard attention(m_attentionLock);
        m_attention.push_back(connection);
    }
    wake();
}

void Server::Impl::accept()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener does not block, so the loop takes every waiting peer and ends when none is
        // left. A peer still waiting after another error is reported again by the next
        // epoll_wait().
        if (fd < 0)
            return;
        auto identity = base::peerIdentity(fd);
        ucred credentials{};
        socklen_t length = sizeof credentials;
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length);
        if (!identity || !mayConnect(*identity)) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        Peer peer;
        peer.identity = *identity;
        peer.pid = credentials.pid;
        peer.privileged = isPrivilegedPeer(*identity);
        // The sink gets a weak reference, so a frame arriving after the connection is gone is
        // simply discarded by sink().
        std::weak_ptr<Connection> weak = connection;
        connection->session = m_host->connect(peer, [this, weak](std::vector<uint8_t> frame) { sink(weak, std::move(frame)); });
        {
            std::lock_guard guard(m_connectionsLock);
            connection->token = m_nextToken++;
            m_connections[connection->token] = connection;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = connection->token;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
}

void Server::Impl::readFrom(const std::shared_ptr<Connection>& connection)
{
    // Only this thread drops a connection, and the descriptor is closed only after a drop: a
    // connection not yet closed keeps its descriptor for the whole read. One that is closed may
    // already have lost it, and its number may belong to another file by now.
    int fd = -1;
    {
        std::lock_guard guard(connection->lock);
        if (connection->closed)
            return;
        fd = connection->fd;
    }
    // One buffer for every read (only the loop reads), made once: a frame may be 1 MiB long.
    std::vector<uint8_t>& buffer = m_readBuffer;
    if (buffer.size() < protocol::kMaxFrame)
        buffer.resize(protocol::kMaxFrame);
    for (;;) {
        // A seqpacket socket keeps record boundaries, so one recv() yields one frame and nothing
        // needs reassembling.
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0)
            return drop(connection);
        std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + n);
        const uint64_t session = connection->session;
        // The frame is copied because the next recv() reuses the buffer. Each frame becomes a job
        // of its own, so two frames of one session may be handled at the same time on different
        // threads.
        m_batch.push_back([this, session, frame = std::move(frame)] { m_host->handle(session, frame); });
    }
}

void Server::Impl::flush(const std::shared_ptr<Connection>& connection)
{
    std::lock_guard guard(connection->lock);
    while (!connection->queue.empty()) {
        const auto& frame = connection->queue.front();
        const ssize_t n = ::send(connection->fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Only a full socket keeps the frame for later. After any other error it is discarded, so
        // the queue of a dead connection empties instead of waiting for room that never comes.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        connection->queue.pop_front();
    }
    const bool want = !connection->queue.empty();
    // EPOLLOUT is watched only while frames wait. Epoll is level-triggered here, and an idle
    // writable socket would otherwise make every epoll_wait() return at once.
    if (want != connection->watchingOutput && !connection->closed) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | (want ? static_cast<uint32_t>(EPOLLOUT) : 0u);
        event.data.u64 = connection->token;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->fd, &event);
        connection->watchingOutput = want;
    }
}

// Called by the thread at the loop, or by stop() when no thread runs it any more. The closed flag
// makes a second call do nothing, which the hang-up branch of lead() relies on.
void Server::Impl::drop(const std::shared_ptr<Connection>& connection)
{
    {
        std::lock_guard guard(connection->lock);
        if (connection->closed)
            return;
        connection->closed = true;
        connection->queue.clear();
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        ::shutdown(connection->fd, SHUT_RDWR);
    }
    {
        std::lock_guard guard(m_connectionsLock);
        m_connections.erase(connection->token);
    }
    // Closing its lines calls the providers: a worker's job, not the loop's. The descriptor is
    // closed once nothing can send on it.
    const uint64_t session = connection->session;
    // The job's reference keeps the connection alive until its descriptor is closed. disconnect()
    // runs without the connection's lock, because a frame the host sends meanwhile makes sink()
    // take that same lock.
    post([this, session, connection] {
        m_host->disconnect(session);
        std::lock_guard guard(connection->lock);
        ::close(connection->fd);
        connection->fd = -1;
    });
}

// Runs the loop until this thread either gives it away, returning a request for the caller to run,
// or sees the stop flag, returning an empty job.
Server::Impl::Job Server::Impl::lead()
{
    epoll_event events[64];
    for (;;) {
        if (!m_batch.empty()) {
            std::lock_guard guard(m_jobsLock);
            Job own;
            // Left for the loop: an idle thread beyond those the queued requests (these and
            // earlier ones) will take.
            if (m_idle > m_jobs.size() + m_batch.size() - 1 && !m_loopStop) {
                // An idle thread takes the loop; this one runs the first request.
                own = std::move(m_batch.front());
                // With 3 threads idle, 1 job queued and 2 requests read, 3 > 1 + 2 - 1 holds: this
                // thread runs one request, two idle threads take the other two jobs and the third
                // takes the loop. With 2 idle, 2 > 2 fails, so both requests are queued and this
                // thread stays.
                m_batch.erase(m_batch.begin());
                m_leading = false;
            }
            for (auto& job : m_batch)
                m_jobs.push_back(std::move(job));
            // One waiter per queued request, and one for the loop when this thread leaves it.
            for (size_t i = m_batch.size() + (own ? 1 : 0); i > 0; --i)
                m_jobsReady.notify_one();
            // Must happen under the lock: once it is released after a hand-over, the batch belongs
            // to the next thread at the loop.
            m_batch.clear();
            if (own)
                return own;
        }
        // Checked after the batch is handed out, so requests already read are still queued when
        // the server stops.
        if (m_stopping.load()) {
            std::lock_guard guard(m_jobsLock);
            m_leading = false;
            // stop() waits on the same condition as the workers, so a single notification could
            // reach a worker instead of it.
            m_jobsReady.notify_all();
            return {};
        }
        const int n = ::epoll_wait(m_epoll, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            const uint64_t token = events[i].data.u64;
            if (token == kListenerToken) {
                accept();
                continue;
            }
            if (token == kWakeToken) {
                // The counter is cleared before the list is taken. In the other order, a
                // connection added between the two steps would lose its wake-up and wait until
                // some later one.
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
                std::vector<std::weak_ptr<Connection>> attention;
                {
                    std::lock_guard guard(m_attentionLock);
                    attention.swap(m_attention);
                }
                for (auto& weak : attention)
                    if (auto connection = weak.lock()) {
                        bool overflowed = false;
                        {
                            std::lock_guard guard(connection->lock);
                            overflowed = connection->overflowed;
                        }
                        if (overflowed)
                            drop(connection);
                        else
                            flush(connection);
                    }
                continue;
            }
            std::shared_ptr<Connection> connection;
            {
                std::lock_guard guard(m_connectionsLock);
                // Tokens are not reused, so an event for a connection dropped earlier in the same
                // turn finds nothing here and is skipped.
                auto it = m_connections.find(token);
                if (it != m_connections.end())
                    connection = it->second;
            }
            if (!connection)
                continue;
            if (events[i].events & EPOLLOUT)
                flush(connection);
            if (events[i].events & EPOLLIN)
                readFrom(connection);
            if (events[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
                // Frames the peer sent before hanging up are collected first. This may already
                // drop the connection.
                readFrom(connection);
                drop(connection);
            }
        }
    }
}

void Server::Impl::stop()
{
    {
        std::unique_lock lock(m_jobsLock);
        // From here no thread takes or hands over the loop; the wake-up gets the one running it
        // out of epoll_wait().
        m_loopStop = true;
        m_stopping = true;
        wake();
        m_jobsReady.wait(lock, [this] { return !m_leading; });
    }
    // Copied because drop() takes m_connectionsLock itself and erases from the map.
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard guard(m_connectionsLock);
        for (auto& [token, connection] : m_connections)
            all.push_back(connection);
    }
    for (auto& connection : all)
        drop(connection);
    {
        std::lock_guard guard(m_jobsLock);
        // Set only after the drops have posted their jobs; earlier, the threads could end with
        // sessions still connected to the host.
        m_jobsStop = true;
        m_jobsReady.notify_all();
    }
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_path.c_str());
        m_listener = -1;
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
    // Resetting the descriptors lets stop() be called again, as the destructor does after an
    // explicit stop.
    m_epoll = m_wake = -1;
}

Server::Server(std::shared_ptr<Host> host, ServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(host), std::move(options)))
{
}

Server::~Server()
{
    stop();
}

base::Status Server::start()
{
    return m_impl->start();
}

void Server::stop()
{
    m_impl->stop();
}

size_t Server::connections() const
{
    return m_impl->connections();
}

} // namespace platform::tapi
