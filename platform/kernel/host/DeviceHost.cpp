#include "platform/kernel/host/DeviceHost.h"

#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/device/Frames.h"
#include "platform/device/Transport.h"
#include "platform/kernel/HostIdle.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/host/LoopQueue.h"
#include "platform/kernel/host/PeerCredentials.h"
#include "platform/kernel/host/Session.h"

namespace platform::kernel::host {

using base::ErrorCode;
using base::fail;

namespace {

constexpr uint64_t kQueueToken = 0;
constexpr uint64_t kBackOffToken = 1;
constexpr int kMaxEvents = 64;
constexpr int kListenBacklog = 64;
constexpr mode_t kSocketMode = 0660;
constexpr mode_t kDirectoryMode = 0755;
// A client that sends faster than it reads is not read from while this much output waits.
constexpr size_t kOutputHighWater = 1024 * 1024;
// Messages taken from one connection per look at the descriptors, so that one busy client cannot
// starve the rest. One: when more wait the next look finds them at once, and a client that sends
// one request and waits for its answer costs no read that finds nothing.
constexpr int kMessagesPerWakeup = 1;
// How long a dispatcher leaves the bookkeeping of completions queued before it runs it by
// itself (the next frame of any of its clients runs it first; one that sleeps with nothing
// queued is woken for it).
constexpr int kQuietWorkMs = 20;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

constexpr const char* kDosDirectory = "\\DosDevices";

bool makeDirectories(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), kDirectoryMode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool hasPrefix(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() && ::strncasecmp(name.data(), prefix.data(), prefix.size()) == 0;
}

// A connection's socket and the frames waiting to go out on it. Shared with the threads that
// complete requests: they send a completion at once when nothing waits before it, and queue
// it for the connection's dispatcher otherwise. The dispatcher closes it before it closes the
// descriptor.
struct Writer {
    std::mutex lock;
    int fd = -1;
    bool closed = false;
    std::deque<std::vector<uint8_t>> output;
    size_t outputBytes = 0;
};

void sendFromAnyThread(Writer& writer, std::vector<uint8_t> frame, const std::function<void()>& wakeDispatcher)
{
    {
        std::lock_guard guard(writer.lock);
        if (writer.closed)
            return;
        if (writer.output.empty()) {
            for (;;) {
                const ssize_t sent = ::send(writer.fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent >= 0)
                    return;
                if (errno != EINTR)
                    break;
            }
        }
        // Behind other frames, or the socket is full or failed: the dispatcher sends it, or
        // finds the failure and drops the connection.
        writer.outputBytes += frame.size();
        writer.output.push_back(std::move(frame));
    }
    wakeDispatcher();
}

// A connection from its accept on: its socket, its session and its output.
struct Connection {
    int fd = -1;
    std::shared_ptr<Session> session;
    std::shared_ptr<Writer> writer;
    uint32_t events = 0;
};

} // namespace

class DeviceHost::Loop {
public:
    Loop(IoManager& io, DeviceHostOptions options) : m_io(io), m_options(std::move(options))
    {
        if (!m_options.privileged)
            m_options.privileged = &DeviceHost::defaultPrivilege;
        if (!m_options.deviceGroup)
            m_options.deviceGroup = ::getegid();
    }
    ~Loop() { stop(); }

    base::Status start();
    void stop();
    base::Status addDevice(std::string_view name);
    void removeDevice(std::string_view name);
    void refreshDevices();
    std::vector<std::string> devices() const;
    size_t connections() const;
    size_t pendingRequests() const;
    size_t refusedConnections() const { return m_refused.load(); }
    size_t acceptBackOffs() const { return m_backOffs.load(); }

private:
    class Dispatcher;
    struct Listener {
        int fd = -1;
        std::string name;
        std::string path;
    };
    // A session from its accept until its teardown has run on its dispatcher.
    struct Live {
        uid_t uid = 0;
        std::shared_ptr<Session> session;
    };

    // Runs `work` on the loop thread and waits for it (inline when there is no loop running or
    // the caller is the loop).
    template<typename T>
    T onLoop(std::function<T()> work);
    void run();
    void runQueue();
    void accept(const Listener& listener);
    bool admit(uid_t uid);
    void backOff();
    void resumeListeners();
    std::shared_ptr<Dispatcher> dispatcherOf(const std::string& name);
    // From a dispatcher: the session's teardown ran and its descriptor is closed.
    void ended(uint64_t token);
    base::Status listen(std::string_view name);
    void unlisten(uint64_t token);

    IoManager& m_io;
    DeviceHostOptions m_options;
    std::shared_ptr<LoopQueue> m_queue;
    int m_epoll = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    bool m_stopping = false;
    uint64_t m_nextToken = kBackOffToken + 1;
    std::map<uint64_t, Listener> m_listeners;
    // One per device name, kept until the host stops (a device that goes and comes back keeps
    // its dispatcher; connections to a removed device keep theirs).
    std::map<std::string, std::shared_ptr<Dispatcher>> m_dispatchers;
    int m_backOffTimer = -1;
    bool m_resting = false;
    std::atomic<size_t> m_refused{0};
    std::atomic<size_t> m_backOffs{0};
    // Sessions until their teardown ran, by token; read by the counters from other threads.
    mutable std::mutex m_countLock;
    std::map<uint64_t, Live> m_live;
};

// The thread that owns one device's connections from their accept on: it reads their frames and
// runs them in the order they came (the driver's dispatch, on this thread: a dispatch that takes
// its time holds up this device's clients only), sends what waits for their sockets, runs their
// completions' bookkeeping and their teardown. A frame is read and dispatched on the same thread.
// Once closed it drops its connections (their teardown runs) and ends; work posted after that is
// dropped (a completion that arrives after the host stopped).
class DeviceHost::Loop::Dispatcher : public std::enable_shared_from_this<Dispatcher> {
public:
    explicit Dispatcher(Loop& host) : m_host(host) {}
    ~Dispatcher() { close(); }
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    base::Status start();
    // From any thread.
    void post(std::function<void()> work) { m_queue->post(std::move(work)); }
    // Runs before the next frame of any connection of this device is handled, or within
    // kQuietWorkMs; it wakes the dispatcher only when that sleeps with nothing queued.
    void postQuietly(std::function<void()> work) { m_queue->postQuietly(std::move(work)); }
    // From the loop: the connection is this dispatcher's from now on.
    void adopt(uint64_t token, Connection connection);
    // Asks for the descriptor of `token` to be sent from.
    void wake(uint64_t token);
    // Drops every connection (their teardown runs) and ends the thread.
    void close();

private:
    void run();
    // Woken: the queue's descriptor woke the thread (its count is read).
    void runQueue(bool woken);
    void readFrom(uint64_t token);
    void flush(uint64_t token);
    void drop(uint64_t token);
    void watch(uint64_t token, Connection& connection);

    Loop& m_host;
    std::shared_ptr<LoopQueue> m_queue = std::make_shared<LoopQueue>();
    int m_epoll = -1;
    std::thread m_thread;
    bool m_stopping = false;
    std::map<uint64_t, Connection> m_connections;
    std::set<uint64_t> m_dirty;
    std::vector<uint8_t> m_buffer;
};

base::Status DeviceHost::Loop::Dispatcher::start()
{
    if (!m_queue->valid())
        return fail(ErrorCode::NoSystemResources);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return fail(base::errorFromErrno(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kQueueToken;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_queue->fd(), &event) != 0)
        return fail(base::errorFromErrno(errno));
    m_buffer.resize(device::kMaxFrameBytes + 1);
    m_thread = std::thread([this] { run(); });
    return {};
}

void DeviceHost::Loop::Dispatcher::close()
{
    if (m_thread.joinable()) {
        m_queue->post([this] {
            while (!m_connections.empty())
                drop(m_connections.begin()->first);
            m_stopping = true;
        });
        m_thread.join();
    }
    m_queue->close();
    if (m_epoll >= 0) {
        ::close(m_epoll);
        m_epoll = -1;
    }
}

void DeviceHost::Loop::Dispatcher::adopt(uint64_t token, Connection connection)
{
    // The session's own frames go out from here; the loop never touches the connection again.
    auto shared = std::make_shared<Connection>(std::move(connection));
    post([this, token, shared] {
        auto& added = m_connections.emplace(token, std::move(*shared)).first->second;
        watch(token, added);
    });
}

void DeviceHost::Loop::Dispatcher::wake(uint64_t token)
{
    post([this, token] {
        if (m_connections.count(token))
            m_dirty.insert(token);
    });
}

void DeviceHost::Loop::Dispatcher::run()
{
    epoll_event events[kMaxEvents];
    while (!m_stopping) {
        const int count = ::epoll_wait(m_epoll, events, kMaxEvents, m_queue->sleepsIdle() ? -1 : kQuietWorkMs);
        m_queue->awake();
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (count == 0) {
            runQueue(false); // the quiet work's time is up
            continue;
        }
        for (int i = 0; i < count && !m_stopping; ++i) {
            const uint64_t token = events[i].data.u64;
            if (token == kQueueToken) {
                runQueue(true);
                continue;
            }
            if (m_connections.count(token) == 0)
                continue; // dropped by an earlier event of this batch
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
                readFrom(token);
            if ((events[i].events & EPOLLOUT) && m_connections.count(token))
                m_dirty.insert(token);
        }
        while (!m_stopping && !m_dirty.empty()) {
            const uint64_t token = *m_dirty.begin();
            m_dirty.erase(m_dirty.begin());
            flush(token);
        }
    }
}

void DeviceHost::Loop::Dispatcher::runQueue(bool woken)
{
    // What the work itself leaves for a thread that holds nothing (a board's firmware) runs
    // once it returned.
    HostIdlePoint idle;
    for (auto& work : woken ? m_queue->take() : m_queue->takeQuietly())
        work();
}

void DeviceHost::Loop::Dispatcher::watch(uint64_t token, Connection& connection)
{
    uint32_t events = EPOLLRDHUP;
    {
        std::lock_guard guard(connection.writer->lock);
        if (connection.writer->outputBytes < kOutputHighWater)
            events |= EPOLLIN;
        if (!connection.writer->output.empty())
            events |= EPOLLOUT;
    }
    if (events == connection.events)
        return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    const int op = connection.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_epoll, op, connection.fd, &event) == 0)
        connection.events = events;
}

void DeviceHost::Loop::Dispatcher::readFrom(uint64_t token)
{
    for (int taken = 0; taken < kMessagesPerWakeup && !m_stopping; ++taken) {
        auto it = m_connections.find(token);
        if (it == m_connections.end())
            return;
        bool full = false;
        {
            std::lock_guard guard(it->second.writer->lock);
            full = it->second.writer->outputBytes >= kOutputHighWater;
        }
        if (full) {
            // Not read again until the socket has taken what waits for it.
            watch(token, it->second);
            return;
        }
        const ssize_t got = ::recv(it->second.fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The peer closed or died, or sent more than any frame may hold: either way it is done.
        if (got <= 0 || static_cast<size_t>(got) > device::kMaxFrameBytes) {
            drop(token);
            return;
        }
        // The bookkeeping of every completion the client may have seen runs before its next
        // frame (a request id it got back is free again).
        if (m_queue->hasWork()) {
            runQueue(false);
            it = m_connections.find(token);
            if (it == m_connections.end() || m_stopping)
                return;
        }
        bool handled;
        {
            HostIdlePoint idle;
            handled = it->second.session->handle(std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(got)));
        }
        if (!handled) {
            // Nothing more of this client is taken.
            drop(token);
            return;
        }
    }
}

void DeviceHost::Loop::Dispatcher::flush(uint64_t token)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    Connection& connection = it->second;
    bool failed = false;
    {
        Writer& out = *connection.writer;
        std::lock_guard guard(out.lock);
        while (!out.output.empty()) {
            const auto& frame = out.output.front();
            const ssize_t sent = ::send(out.fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (sent < 0) {
                failed = true;
                break;
            }
            out.outputBytes -= frame.size();
            out.output.pop_front();
        }
    }
    if (failed) {
        drop(token);
        return;
    }
    watch(token, connection);
}

void DeviceHost::Loop::Dispatcher::drop(uint64_t token)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    std::shared_ptr<Session> session = it->second.session;
    const int fd = it->second.fd;
    {
        // No completion goes out on the descriptor once it is closed (its number may be reused).
        std::lock_guard guard(it->second.writer->lock);
        it->second.writer->closed = true;
        it->second.writer->output.clear();
    }
    m_connections.erase(it);
    m_dirty.erase(token);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // Cancel, then cleanup and close of every handle: nothing of a dead client stays queued.
    // It runs after the frames the client sent before it went.
    {
        HostIdlePoint idle;
        session->shutdown();
    }
    m_host.ended(token);
}

template<typename T>
T DeviceHost::Loop::onLoop(std::function<T()> work)
{
    if (!m_running || std::this_thread::get_id() == m_thread.get_id())
        return work();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    m_queue->post([promise, work = std::move(work)] {
        if constexpr (std::is_void_v<T>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return future.get();
}

base::Status DeviceHost::Loop::start()
{
    if (m_running)
        return fail(ErrorCode::AlreadyExists);
    m_queue = std::make_shared<LoopQueue>();
    if (!m_queue->valid())
        return fail(ErrorCode::NoSystemResources);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return fail(base::errorFromErrno(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kQueueToken;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_queue->fd(), &event) != 0)
        return fail(base::errorFromErrno(errno));
    m_backOffTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_backOffTimer < 0)
        return fail(base::errorFromErrno(errno));
    event.data.u64 = kBackOffToken;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_backOffTimer, &event) != 0)
        return fail(base::errorFromErrno(errno));
    m_stopping = false;
    refreshDevices();
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

void DeviceHost::Loop::stop()
{
    if (m_running) {
        onLoop<void>([this] {
            while (!m_listeners.empty())
                unlisten(m_listeners.begin()->first);
            m_stopping = true;
        });
        m_thread.join();
        m_running = false;
    } else {
        while (!m_listeners.empty())
            unlisten(m_listeners.begin()->first);
    }
    // Every connection ends on its dispatcher: requests cancelled, handles closed.
    for (auto& [name, dispatcher] : m_dispatchers)
        dispatcher->close();
    m_dispatchers.clear();
    if (m_queue)
        m_queue->close();
    if (m_backOffTimer >= 0) {
        ::close(m_backOffTimer);
        m_backOffTimer = -1;
    }
    if (m_epoll >= 0) {
        ::close(m_epoll);
        m_epoll = -1;
    }
    std::lock_guard guard(m_countLock);
    m_live.clear();
}

void DeviceHost::Loop::run()
{
    epoll_event events[kMaxEvents];
    while (!m_stopping) {
        const int count = ::epoll_wait(m_epoll, events, kMaxEvents, -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count && !m_stopping; ++i) {
            const uint64_t token = events[i].data.u64;
            if (token == kQueueToken) {
                runQueue();
                continue;
            }
            if (token == kBackOffToken) {
                uint64_t expirations = 0;
                (void)!::read(m_backOffTimer, &expirations, sizeof(expirations));
                resumeListeners();
                continue;
            }
            if (auto listener = m_listeners.find(token); listener != m_listeners.end())
                accept(listener->second);
        }
    }
}

void DeviceHost::Loop::runQueue()
{
    for (auto& work : m_queue->take())
        work();
}

bool DeviceHost::Loop::admit(uid_t uid)
{
    std::lock_guard guard(m_countLock);
    if (m_live.size() >= m_options.maxConnections)
        return false;
    size_t ofUser = 0;
    for (const auto& [token, live] : m_live)
        ofUser += live.uid == uid ? 1 : 0;
    return ofUser < m_options.maxConnectionsPerUser;
}

void DeviceHost::Loop::backOff()
{
    // Level-triggered listeners would wake the loop at once for the connection it cannot take:
    // they rest until the timer, or until a connection of ours closes and frees a descriptor.
    if (m_resting)
        return;
    m_resting = true;
    ++m_backOffs;
    for (const auto& [token, listener] : m_listeners) {
        epoll_event event{};
        event.data.u64 = token;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listener.fd, &event);
    }
    const int64_t ns = int64_t{m_options.acceptBackOffMs} * kNsPerMs;
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    due.it_value.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
        due.it_value.tv_nsec = 1;
    ::timerfd_settime(m_backOffTimer, 0, &due, nullptr);
}

void DeviceHost::Loop::resumeListeners()
{
    if (!m_resting)
        return;
    m_resting = false;
    const itimerspec off{};
    ::timerfd_settime(m_backOffTimer, 0, &off, nullptr);
    for (const auto& [token, listener] : m_listeners) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = token;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listener.fd, &event);
    }
}

void DeviceHost::Loop::ended(uint64_t token)
{
    {
        std::lock_guard guard(m_countLock);
        m_live.erase(token);
    }
    // A descriptor is free again. (After the loop ended the queue drops it.)
    m_queue->post([this] { resumeListeners(); });
}

std::shared_ptr<DeviceHost::Loop::Dispatcher> DeviceHost::Loop::dispatcherOf(const std::string& name)
{
    std::shared_ptr<Dispatcher>& dispatcher = m_dispatchers[name];
    if (!dispatcher) {
        auto made = std::make_shared<Dispatcher>(*this);
        if (!made->start().ok()) {
            m_dispatchers.erase(name);
            return nullptr;
        }
        dispatcher = std::move(made);
    }
    return dispatcher;
}

void DeviceHost::Loop::accept(const Listener& listener)
{
    for (;;) {
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                backOff();
            return; // EAGAIN, or a client that gave up before it was taken
        }
        auto taken = peerRequestor(fd);
        if (!taken.ok()) {
            ::close(fd);
            continue;
        }
        Requestor peer = std::move(taken.value());
        std::shared_ptr<Dispatcher> dispatcher = admit(peer.uid) ? dispatcherOf(listener.name) : nullptr;
        if (!dispatcher) {
            ++m_refused;
            ::close(fd);
            continue;
        }
        const uint64_t token = m_nextToken++;
        std::weak_ptr<Dispatcher> weakDispatcher = dispatcher;
        auto writer = std::make_shared<Writer>();
        writer->fd = fd;
        std::weak_ptr<Writer> weakWriter = writer;
        auto wake = [weakDispatcher, token] {
            if (auto alive = weakDispatcher.lock())
                alive->wake(token);
        };
        // Frames a session sends (answers of its own, not completions) leave from its dispatcher.
        auto send = [weakWriter, wake](std::vector<uint8_t> frame) {
            if (auto out = weakWriter.lock())
                sendFromAnyThread(*out, std::move(frame), wake);
        };
        auto post = [weakDispatcher](std::function<void()> work) {
            if (auto alive = weakDispatcher.lock())
                alive->post(std::move(work));
        };
        // A completion's frame leaves from the thread that completed it; its bookkeeping waits
        // quietly for the dispatcher's next wake-up (at the latest the client's next frame).
        auto completionSender = [weakDispatcher, weakWriter, wake](std::function<void()> bookkeeping,
                                                                   std::vector<uint8_t> frame) {
            auto alive = weakDispatcher.lock();
            if (!alive)
                return;
            alive->postQuietly(std::move(bookkeeping));
            auto out = weakWriter.lock();
            if (!out || frame.empty())
                return;
            sendFromAnyThread(*out, std::move(frame), wake);
        };
        const bool privileged = m_options.privileged(peer);
        Connection connection;
        connection.fd = fd;
        connection.writer = std::move(writer);
        const uid_t uid = peer.uid;
        connection.session = std::make_shared<Session>(m_io, listener.name, std::move(peer), privileged, send, post);
        connection.session->setCompletionSender(std::move(completionSender));
        connection.session->setLimits({m_options.maxHandlesPerConnection, m_options.maxRequestsPerConnection});
        {
            std::lock_guard guard(m_countLock);
            m_live.emplace(token, Live{uid, connection.session});
        }
        dispatcher->adopt(token, std::move(connection));
    }
}

base::Status DeviceHost::Loop::listen(std::string_view name)
{
    for (const auto& [token, listener] : m_listeners)
        if (listener.name.size() == name.size() && hasPrefix(listener.name, name))
            return fail(ErrorCode::AlreadyExists);
    auto leaf = device::dosDeviceLeaf(std::string("\\\\.\\") + std::string(name));
    if (!leaf.ok())
        return fail(ErrorCode::InvalidName);
    const std::string directory = device::deviceSocketDirectory();
    if (!makeDirectories(directory))
        return fail(base::errorFromErrno(errno));
    const std::string path = device::deviceSocketPath(leaf.value());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(base::errorFromErrno(errno));
    // A socket file left by a service that did not stop cleanly.
    ::unlink(path.c_str());
    auto failed = [&](int err) {
        ::close(fd);
        ::unlink(path.c_str());
        return fail(base::errorFromErrno(err));
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return failed(errno);
    if (::chmod(path.c_str(), kSocketMode) != 0)
        return failed(errno);
    if (::chown(path.c_str(), static_cast<uid_t>(-1), *m_options.deviceGroup) != 0)
        return failed(errno);
    if (::listen(fd, kListenBacklog) != 0)
        return failed(errno);
    const uint64_t token = m_nextToken++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = token;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return failed(errno);
    m_listeners.emplace(token, Listener{fd, leaf.value(), path});
    (void)dispatcherOf(leaf.value());
    if (m_resting) {
        epoll_event rest{};
        rest.data.u64 = token;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &rest);
    }
    return {};
}

void DeviceHost::Loop::unlisten(uint64_t token)
{
    auto it = m_listeners.find(token);
    if (it == m_listeners.end())
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    ::unlink(it->second.path.c_str());
    m_listeners.erase(it);
}

base::Status DeviceHost::Loop::addDevice(std::string_view name)
{
    if (m_epoll < 0)
        return fail(ErrorCode::NotReady);
    const std::string copy(name);
    return onLoop<base::Status>([this, copy] { return listen(copy); });
}

void DeviceHost::Loop::removeDevice(std::string_view name)
{
    const std::string copy(name);
    onLoop<void>([this, copy] {
        for (const auto& [token, listener] : m_listeners)
            if (listener.name.size() == copy.size() && hasPrefix(listener.name, copy)) {
                unlisten(token);
                return;
            }
    });
}

void DeviceHost::Loop::refreshDevices()
{
    if (m_epoll < 0)
        return;
    onLoop<void>([this] {
        std::set<std::string> wanted;
        for (const std::string& full : m_io.directory().list(kDosDirectory)) {
            const size_t slash = full.rfind('\\');
            const std::string leaf = slash == std::string::npos ? full : full.substr(slash + 1);
            if (hasPrefix(leaf, m_options.devicePrefix))
                wanted.insert(leaf);
        }
        std::vector<uint64_t> gone;
        for (const auto& [token, listener] : m_listeners) {
            if (wanted.erase(listener.name) == 0)
                gone.push_back(token);
        }
        for (uint64_t token : gone)
            unlisten(token);
        for (const std::string& name : wanted)
            (void)listen(name);
    });
}

std::vector<std::string> DeviceHost::Loop::devices() const
{
    auto self = const_cast<Loop*>(this);
    return self->onLoop<std::vector<std::string>>([self] {
        std::vector<std::string> names;
        for (const auto& [token, listener] : self->m_listeners)
            names.push_back(listener.name);
        return names;
    });
}

size_t DeviceHost::Loop::connections() const
{
    std::lock_guard guard(m_countLock);
    return m_live.size();
}

size_t DeviceHost::Loop::pendingRequests() const
{
    std::lock_guard guard(m_countLock);
    size_t pending = 0;
    for (const auto& [token, live] : m_live)
        pending += live.session->pendingRequests();
    return pending;
}

DeviceHost::DeviceHost(IoManager& io, DeviceHostOptions options)
    : m_loop(std::make_unique<Loop>(io, std::move(options)))
{
}

DeviceHost::~DeviceHost() = default;

base::Status DeviceHost::start()
{
    return m_loop->start();
}

void DeviceHost::stop()
{
    m_loop->stop();
}

base::Status DeviceHost::addDevice(std::string_view name)
{
    return m_loop->addDevice(name);
}

void DeviceHost::removeDevice(std::string_view name)
{
    m_loop->removeDevice(name);
}

void DeviceHost::refreshDevices()
{
    m_loop->refreshDevices();
}

std::vector<std::string> DeviceHost::devices() const
{
    return m_loop->devices();
}

size_t DeviceHost::connections() const
{
    return m_loop->connections();
}

size_t DeviceHost::pendingRequests() const
{
    return m_loop->pendingRequests();
}

size_t DeviceHost::refusedConnections() const
{
    return m_loop->refusedConnections();
}

size_t DeviceHost::acceptBackOffs() const
{
    return m_loop->acceptBackOffs();
}

bool DeviceHost::defaultPrivilege(const Requestor& peer)
{
    return peer.uid == 0 || peer.uid == ::geteuid();
}

} // namespace platform::kernel::host
