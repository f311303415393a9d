#include "platform/kernel/host/DeviceHost.h"

#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "platform/kernel/IoManager.h"
#include "platform/kernel/host/LoopQueue.h"
#include "platform/kernel/host/PeerCredentials.h"
#include "platform/kernel/host/Session.h"

namespace platform::kernel::host {

using base::ErrorCode;
using base::fail;

namespace {

constexpr uint64_t kQueueToken = 0;
constexpr int kMaxEvents = 64;
constexpr int kListenBacklog = 64;
constexpr mode_t kSocketMode = 0660;
constexpr mode_t kDirectoryMode = 0755;
// A client that sends faster than it reads is not read from while this much output waits.
constexpr size_t kOutputHighWater = 1024 * 1024;
// Messages taken from one connection per wake-up, so that one busy client cannot starve the rest.
constexpr int kMessagesPerWakeup = 64;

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

private:
    struct Listener {
        int fd = -1;
        std::string name;
        std::string path;
    };
    struct Connection {
        int fd = -1;
        std::shared_ptr<Session> session;
        std::shared_ptr<Writer> writer;
        uint32_t events = 0;
    };

    // Runs `work` on the loop thread and waits for it (inline when there is no loop running or
    // the caller is the loop).
    template<typename T>
    T onLoop(std::function<T()> work);
    void run();
    void runQueue();
    void accept(const Listener& listener);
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
    uint64_t m_nextToken = kQueueToken + 1;
    std::map<uint64_t, Listener> m_listeners;
    std::map<uint64_t, Connection> m_connections;
    std::set<uint64_t> m_dirty;
    std::vector<uint8_t> m_buffer;
    // Read by the counters from other threads.
    mutable std::mutex m_countLock;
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
    if (m_queue)
        m_queue->close();
    if (m_epoll >= 0) {
        ::close(m_epoll);
        m_epoll = -1;
    }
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

void DeviceHost::Loop::accept(const Listener& listener)
{
    for (;;) {
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a client that gave up before it was taken
        auto peer = peerRequestor(fd);
        if (!peer.ok()) {
            ::close(fd);
            continue;
        }
        const uint64_t token = m_nextToken++;
        std::weak_ptr<LoopQueue> queue = m_queue;
        auto writer = std::make_shared<Writer>();
        writer->fd = fd;
        auto send = [this, token](std::vector<uint8_t> frame) {
            auto it = m_connections.find(token);
            if (it == m_connections.end())
                return;
            {
                Writer& out = *it->second.writer;
                std::lock_guard guard(out.lock);
                out.outputBytes += frame.size();
                out.output.push_back(std::move(frame));
            }
            m_dirty.insert(token);
        };
        auto post = [queue](std::function<void()> work) {
            if (auto alive = queue.lock())
                alive->post(std::move(work));
        };
        std::weak_ptr<Writer> weakWriter = writer;
        auto completionSender = [this, queue, weakWriter, token](std::function<void()> bookkeeping,
                                                                 std::vector<uint8_t> frame) {
            auto alive = queue.lock();
            if (!alive)
                return;
            alive->postQuietly(std::move(bookkeeping));
            auto out = weakWriter.lock();
            if (!out || frame.empty())
                return;
            sendFromAnyThread(*out, std::move(frame), [this, &alive, token] {
                alive->post([this, token] {
                    if (m_connections.count(token))
                        m_dirty.insert(token);
                });
            });
        };
        const bool privileged = m_options.privileged(peer.value());
        Connection connection;
        connection.fd = fd;
        connection.writer = std::move(writer);
        connection.session =
            std::make_shared<Session>(m_io, listener.name, std::move(peer.value()), privileged, send, post);
        connection.session->setCompletionSender(std::move(completionSender));
        std::lock_guard guard(m_countLock);
        auto& added = m_connections.emplace(token, std::move(connection)).first->second;
        watch(token, added);
    }
}

void DeviceHost::Loop::watch(uint64_t token, Connection& connection)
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

void DeviceHost::Loop::readFrom(uint64_t token)
{
    for (int taken = 0; taken < kMessagesPerWakeup; ++taken) {
        auto it = m_connections.find(token);
        if (it == m_connections.end())
            return;
        Connection& connection = it->second;
        {
            std::lock_guard guard(connection.writer->lock);
            if (connection.writer->outputBytes >= kOutputHighWater)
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
        std::shared_ptr<Session> session = connection.session;
        if (!session->handle(std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(got)))) {
            drop(token);
            return;
        }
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
    const int fd = it->second.fd;
    {
        // No completion goes out on the descriptor once it is closed (its number may be reused).
        std::lock_guard guard(it->second.writer->lock);
        it->second.writer->closed = true;
        it->second.writer->output.clear();
    }
    {
        std::lock_guard guard(m_countLock);
        m_connections.erase(it);
    }
    m_dirty.erase(token);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // Cancel, then cleanup and close of every handle: nothing of a dead client stays queued.
    session->shutdown();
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
    return m_connections.size();
}

size_t DeviceHost::Loop::pendingRequests() const
{
    auto self = const_cast<Loop*>(this);
    return self->onLoop<size_t>([self] {
        size_t pending = 0;
        for (const auto& [token, connection] : self->m_connections)
            pending += connection.session->pendingRequests();
        return pending;
    });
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

bool DeviceHost::defaultPrivilege(const Requestor& peer)
{
    return peer.uid == 0 || peer.uid == ::geteuid();
}

} // namespace platform::kernel::host
