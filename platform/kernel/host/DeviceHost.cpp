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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/device/Frames.h"
#include "platform/device/Transport.h"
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
// Messages taken from one connection per wake-up, so that one busy client cannot starve the rest.
constexpr int kMessagesPerWakeup = 64;
// Frames of one connection handed to its device's dispatcher and not handled yet: the loop stops
// reading a client that is this far ahead of its device.
constexpr uint32_t kMaxHandedOver = 64;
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
// it for the loop otherwise. The loop closes it before it closes the descriptor.
struct Writer {
    std::mutex lock;
    int fd = -1;
    bool closed = false;
    std::deque<std::vector<uint8_t>> output;
    size_t outputBytes = 0;
};

void sendFromAnyThread(Writer& writer, std::vector<uint8_t> frame, const std::function<void()>& wakeLoop)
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
        // Behind other frames, or the socket is full or failed: the loop sends it, or finds the
        // failure and drops the connection.
        writer.outputBytes += frame.size();
        writer.output.push_back(std::move(frame));
    }
    wakeLoop();
}

// The thread that runs one device's sessions: their frames in the order the loop read them,
// their completions' bookkeeping, their teardown. Once closed it runs what it holds and ends;
// work posted after that is dropped (a completion that arrives after the host stopped).
class Dispatcher {
public:
    Dispatcher() : m_thread([this] { run(); }) {}
    ~Dispatcher() { close(); }
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void post(std::function<void()> work)
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        m_work.push_back(std::move(work));
        m_wake.notify_one();
    }
    void close()
    {
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_closed || !m_work.empty(); });
            if (m_work.empty())
                return;
            std::function<void()> work = std::move(m_work.front());
            m_work.pop_front();
            guard.unlock();
            work();
            work = nullptr;
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_closed = false;
    std::thread m_thread;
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
    struct Listener {
        int fd = -1;
        std::string name;
        std::string path;
    };
    struct Connection {
        int fd = -1;
        uid_t uid = 0;
        std::shared_ptr<Session> session;
        std::shared_ptr<Writer> writer;
        std::shared_ptr<Dispatcher> dispatcher;
        // Frames with the dispatcher, not yet handled.
        std::shared_ptr<std::atomic<uint32_t>> handedOver;
        uint32_t events = 0;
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
    void postToLoop(std::function<void()> work);
    void readFrom(uint64_t token);
    void flush(uint64_t token);
    void drop(uint64_t token);
    void watch(uint64_t token, Connection& connection);
    base::Status listen(std::string_view name);
    void unlisten(uint64_t token);
    void closeAll();

    IoManager& m_io;
    DeviceHostOptions m_options;
    std::shared_ptr<LoopQueue> m_queue;
    int m_epoll = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    bool m_stopping = false;
    uint64_t m_nextToken = kBackOffToken + 1;
    std::map<uint64_t, Listener> m_listeners;
    std::map<uint64_t, Connection> m_connections;
    std::set<uint64_t> m_dirty;
    std::vector<uint8_t> m_buffer;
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
    m_buffer.resize(device::kMaxFrameBytes + 1);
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
            closeAll();
            m_stopping = true;
        });
        m_thread.join();
        m_running = false;
    } else {
        closeAll();
    }
    // The teardowns of the connections just dropped run out on their dispatchers.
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

void DeviceHost::Loop::closeAll()
{
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
    while (!m_listeners.empty())
        unlisten(m_listeners.begin()->first);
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
            if (auto listener = m_listeners.find(token); listener != m_listeners.end()) {
                accept(listener->second);
                continue;
            }
            if (m_connections.count(token) == 0)
                continue; // dropped by an earlier event of this batch
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
                readFrom(token);
            if ((events[i].events & EPOLLOUT) && m_connections.count(token))
                m_dirty.insert(token);
        }
        // What completions left without waking the loop, once the requests that woke it are on
        // their way.
        if (!m_stopping && m_queue->hasWork())
            runQueue();
        while (!m_dirty.empty()) {
            const uint64_t token = *m_dirty.begin();
            m_dirty.erase(m_dirty.begin());
            flush(token);
        }
    }
}

void DeviceHost::Loop::runQueue()
{
    for (auto& work : m_queue->take())
        work();
}

void DeviceHost::Loop::postToLoop(std::function<void()> work)
{
    m_queue->post(std::move(work));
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
        if (!admit(peer.uid)) {
            ++m_refused;
            ::close(fd);
            continue;
        }
        const uint64_t token = m_nextToken++;
        std::weak_ptr<LoopQueue> queue = m_queue;
        std::shared_ptr<Dispatcher> dispatcher = m_dispatchers[listener.name];
        if (!dispatcher)
            dispatcher = m_dispatchers[listener.name] = std::make_shared<Dispatcher>();
        std::weak_ptr<Dispatcher> weakDispatcher = dispatcher;
        auto writer = std::make_shared<Writer>();
        writer->fd = fd;
        std::weak_ptr<Writer> weakWriter = writer;
        // Frames a session sends (answers of its own, not completions) leave from its dispatcher.
        auto send = [this, queue, weakWriter, token](std::vector<uint8_t> frame) {
            auto out = weakWriter.lock();
            if (!out)
                return;
            sendFromAnyThread(*out, std::move(frame), [this, queue, token] {
                if (auto alive = queue.lock())
                    alive->post([this, token] {
                        if (m_connections.count(token))
                            m_dirty.insert(token);
                    });
            });
        };
        auto post = [weakDispatcher](std::function<void()> work) {
            if (auto alive = weakDispatcher.lock())
                alive->post(std::move(work));
        };
        auto completionSender = [this, queue, weakDispatcher, weakWriter, token](std::function<void()> bookkeeping,
                                                                                 std::vector<uint8_t> frame) {
            auto alive = weakDispatcher.lock();
            if (!alive)
                return;
            alive->post(std::move(bookkeeping));
            auto out = weakWriter.lock();
            if (!out || frame.empty())
                return;
            sendFromAnyThread(*out, std::move(frame), [this, queue, token] {
                if (auto loop = queue.lock())
                    loop->post([this, token] {
                        if (m_connections.count(token))
                            m_dirty.insert(token);
                    });
            });
        };
        const bool privileged = m_options.privileged(peer);
        Connection connection;
        connection.fd = fd;
        connection.uid = peer.uid;
        connection.writer = std::move(writer);
        connection.dispatcher = dispatcher;
        connection.handedOver = std::make_shared<std::atomic<uint32_t>>(0);
        connection.session = std::make_shared<Session>(m_io, listener.name, std::move(peer), privileged, send, post);
        connection.session->setCompletionSender(std::move(completionSender));
        connection.session->setLimits({m_options.maxHandlesPerConnection, m_options.maxRequestsPerConnection});
        {
            std::lock_guard guard(m_countLock);
            m_live.emplace(token, Live{connection.uid, connection.session});
        }
        auto& added = m_connections.emplace(token, std::move(connection)).first->second;
        watch(token, added);
    }
}

void DeviceHost::Loop::watch(uint64_t token, Connection& connection)
{
    uint32_t events = EPOLLRDHUP;
    {
        std::lock_guard guard(connection.writer->lock);
        if (connection.writer->outputBytes < kOutputHighWater && connection.handedOver->load() < kMaxHandedOver)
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

void DeviceHost::Loop::readFrom(uint64_t token)
{
    for (int taken = 0; taken < kMessagesPerWakeup; ++taken) {
        auto it = m_connections.find(token);
        if (it == m_connections.end())
            return;
        Connection& connection = it->second;
        bool full = connection.handedOver->load() >= kMaxHandedOver;
        if (!full) {
            std::lock_guard guard(connection.writer->lock);
            full = connection.writer->outputBytes >= kOutputHighWater;
        }
        if (full) {
            // Not read again until the dispatcher or the socket has caught up.
            watch(token, connection);
            return;
        }
        const ssize_t got = ::recv(connection.fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The peer closed or died, or sent more than any frame may hold: either way it is done.
        if (got <= 0 || static_cast<size_t>(got) > device::kMaxFrameBytes) {
            drop(token);
            return;
        }
        std::vector<uint8_t> message(m_buffer.begin(), m_buffer.begin() + got);
        auto handedOver = connection.handedOver;
        ++*handedOver;
        std::weak_ptr<LoopQueue> queue = m_queue;
        connection.dispatcher->post([this, queue, token, handedOver, session = connection.session,
                                     message = std::move(message)] {
            if (!session->handle(message)) {
                // Nothing more of this client is taken; the loop ends the connection.
                session->shutdown();
                if (auto loop = queue.lock())
                    loop->post([this, token] { drop(token); });
            }
            if (handedOver->fetch_sub(1) == kMaxHandedOver) {
                if (auto loop = queue.lock())
                    loop->post([this, token] {
                        if (auto again = m_connections.find(token); again != m_connections.end())
                            watch(token, again->second);
                    });
            }
        });
    }
}

void DeviceHost::Loop::flush(uint64_t token)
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

void DeviceHost::Loop::drop(uint64_t token)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    std::shared_ptr<Session> session = it->second.session;
    std::shared_ptr<Dispatcher> dispatcher = it->second.dispatcher;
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
    // A descriptor is free again.
    resumeListeners();
    // Cancel, then cleanup and close of every handle: nothing of a dead client stays queued.
    // It runs on the device's dispatcher, after the frames the client sent before it went.
    dispatcher->post([this, token, session] {
        session->shutdown();
        std::lock_guard guard(m_countLock);
        m_live.erase(token);
    });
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
    if (!m_dispatchers[leaf.value()])
        m_dispatchers[leaf.value()] = std::make_shared<Dispatcher>();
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
