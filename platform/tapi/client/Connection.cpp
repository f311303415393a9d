#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/tapi/client/Client.h"
#include "platform/tapi/host/Host.h"

namespace platform::tapi::client {

namespace {

using protocol::FrameKind;
using protocol::Message;

constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kSocketName = "/tapisrv.sock";
// How long the callback thread holds a reply for a caller that does not come back into the
// library after its call returned the reply's id.
constexpr auto kReturnGrace = std::chrono::milliseconds(250);

struct Channel;

// How the frames reach the server.
class Transport {
public:
    virtual ~Transport() = default;
    virtual bool send(std::vector<uint8_t> frame) = 0;
    virtual void close() = 0;
    // The in-process host this transport talks to is no longer the process's.
    virtual bool stale() const { return false; }
    // The socket a caller may read its answer from itself; none for the in-process host.
    virtual Channel* channel() { return nullptr; }
};

// The server's socket, shared by the transport, its reader thread and the callers that read in
// the reader's place; the last of them closes the descriptors. Exactly one thread at a time
// reads it, and that thread handles each frame before another may read, so frames are handled
// in the order they came. A caller waiting for its answer takes the reading over
// from the reader thread (`wanting` keeps the reader out), reads until its own answer came and
// gives the reading back: its answer needs no hand-off from another thread. A write to `yieldFd`
// wakes the reader from its poll when the socket closes. The fields below `yieldFd` are guarded
// by the client's lock.
struct Channel {
    Channel(int socket, int yield) : fd(socket), yieldFd(yield) {}
    ~Channel()
    {
        ::close(fd);
        if (yieldFd >= 0)
            ::close(yieldFd);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void poke() const
    {
        const uint64_t one = 1;
        (void)!::write(yieldFd, &one, sizeof one);
    }

    const int fd;
    const int yieldFd;
    bool reading = false; // a caller reads
    int wanting = 0;      // callers waiting for their answers
    bool ended = false;   // the socket ended (closed, or the server went)
    std::atomic<bool> closed{false};
};

enum class Received { Frame, Nothing, Ended };

// A caller reads its answer with a blocking recv (one call, as a bare socket's reader would) that
// the socket's receive time-out ends after this slice, and polls for the last part of its wait.
constexpr auto kReceiveSlice = std::chrono::milliseconds(250);

// One frame from `channel` into `buffer`, waiting about `left` at most.
Received receive(Channel& channel, std::vector<uint8_t>& buffer, size_t& size, std::chrono::steady_clock::duration left)
{
    int flags = 0;
    if (left < kReceiveSlice) {
        pollfd fd{channel.fd, POLLIN, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (::poll(&fd, 1, static_cast<int>(ms)) <= 0 || fd.revents == 0)
            return Received::Nothing;
        flags = MSG_DONTWAIT;
    }
    if (buffer.size() < protocol::kMaxFrame)
        buffer.resize(protocol::kMaxFrame);
    const ssize_t got = ::recv(channel.fd, buffer.data(), buffer.size(), flags);
    if (got > 0) {
        size = static_cast<size_t>(got);
        return Received::Frame;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Received::Nothing;
    return Received::Ended;
}

struct App {
    LINECALLBACK callback = nullptr;
    std::deque<Message> queue;
    int fd = -1;
    bool lost = false;
    // Request ids returned by the server whose caller has not returned them yet, and the
    // replies held for them.
    std::set<uint32_t> awaitingReturn;
    // With the callback thread, ids whose call is returning: their replies wait until the
    // calling thread enters the library again (it has stored the id by then) or, should it not,
    // until `due`.
    struct Returning {
        std::thread::id thread;
        std::chrono::steady_clock::time_point due;
    };
    std::map<uint32_t, Returning> returning;
    std::vector<Message> held;
    std::set<uint32_t> pendingRequests;
    std::map<uint32_t, uint64_t> lines; // HLINE -> callback instance
    std::map<uint32_t, std::pair<char*, uint32_t>> gathers;
    std::thread thread;
    bool threadStop = false;
    std::condition_variable wake;
};

struct Pending {
    bool done = false;
    uint32_t asyncApp = 0;
    Answer answer;
};

class Client {
public:
    static Client& instance()
    {
        static Client* client = new Client(); // lives to the process's end: callback threads may outlive statics
        return *client;
    }

    uint32_t nextSequence()
    {
        std::lock_guard guard(m_lock);
        enteredLocked();
        return m_nextSequence++;
    }

    Answer call(uint32_t sequence, uint32_t asyncApp, std::vector<uint8_t> frame, std::chrono::milliseconds timeout);
    void onFrame(std::span<const uint8_t> frame);
    // The reader thread of a socket transport.
    void readChannel(const std::shared_ptr<Channel>& channel);
    void wakeAll();

    void addApp(uint32_t app, LINECALLBACK callback);
    void removeApp(uint32_t app);
    bool knownApp(uint32_t app);
    bool appLost(uint32_t app);
    void lineOpened(uint32_t app, uint32_t line, uint64_t instance);
    void lineClosed(uint32_t line);
    uint32_t appOfLine(uint32_t line);
    void callMade(uint32_t app, uint32_t call);
    uint32_t appOfCall(uint32_t call);
    void callGone(uint32_t call);
    void gatherStarted(uint32_t app, uint32_t cookie, char* buffer, uint32_t size);
    void returned(uint32_t app, int32_t id);
    int callbackFd(uint32_t app);
    LONG dispatch(uint32_t app);
    LONG useCallbackThread(uint32_t app);
    void releaseIfIdle();

private:
    std::shared_ptr<Transport> transport(int32_t& failure);
    void onFrameLocked(std::span<const uint8_t> frame);
    void onEndedLocked(Channel& channel);
    void enqueue(App& app, Message message);
    void signal(App& app);
    bool holding(const App& app, uint32_t id) const
    {
        return app.awaitingReturn.count(id) != 0 || app.returning.count(id) != 0;
    }
    void release(App& app, uint32_t id);
    // The calling thread is in the library again: the ids its earlier calls returned are stored.
    void enteredLocked();
    // Releases the ids past their due time; the earliest due time left, if any.
    std::optional<std::chrono::steady_clock::time_point> releaseDue(App& app);

    std::mutex m_lock;
    std::condition_variable m_answered;
    std::shared_ptr<Transport> m_transport;
    bool m_lost = false;
    uint32_t m_nextSequence = 1;
    std::map<uint32_t, Pending> m_pending;
    std::map<uint32_t, std::unique_ptr<App>> m_apps;
    std::map<uint32_t, uint32_t> m_callApps;
};

// The host of this process, called directly; its frames come back through the sink.
class InProcessTransport : public Transport {
public:
    explicit InProcessTransport(std::shared_ptr<Host> host) : m_host(std::move(host))
    {
        Peer peer;
        peer.identity = base::processIdentity();
        peer.pid = ::getpid();
        peer.privileged = true;
        m_session = m_host->connect(peer, [](std::vector<uint8_t> frame) { Client::instance().onFrame(frame); });
    }
    ~InProcessTransport() override { close(); }
    bool send(std::vector<uint8_t> frame) override
    {
        m_host->handle(m_session, frame);
        return true;
    }
    void close() override
    {
        if (m_host)
            m_host->disconnect(m_session);
        m_host.reset();
    }
    bool stale() const override { return Host::inProcess() != m_host; }

private:
    std::shared_ptr<Host> m_host;
    uint64_t m_session = 0;
};

class SocketTransport : public Transport {
public:
    SocketTransport(int fd, int yieldFd) : m_channel(std::make_shared<Channel>(fd, yieldFd)) {}
    ~SocketTransport() override
    {
        close();
        if (m_reader.joinable()) {
            if (m_reader.get_id() == std::this_thread::get_id())
                m_reader.detach();
            else
                m_reader.join();
        }
    }
    void start()
    {
        m_reader = std::thread([channel = m_channel] { Client::instance().readChannel(channel); });
    }
    bool send(std::vector<uint8_t> frame) override
    {
        std::lock_guard guard(m_sendLock);
        if (m_closed)
            return false;
        for (;;) {
            const ssize_t n = ::send(m_channel->fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n == static_cast<ssize_t>(frame.size());
        }
    }
    void close() override
    {
        {
            std::lock_guard guard(m_sendLock);
            if (!m_closed)
                ::shutdown(m_channel->fd, SHUT_RDWR);
            m_closed = true;
        }
        m_channel->closed = true;
        m_channel->poke();
        Client::instance().wakeAll();
    }
    Channel* channel() override { return m_channel.get(); }

    static std::shared_ptr<SocketTransport> connect()
    {
        const std::string path = serverSocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return nullptr;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
        timeval slice{};
        slice.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(kReceiveSlice).count();
        const int yieldFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (yieldFd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) {
            if (yieldFd >= 0)
                ::close(yieldFd);
            ::close(fd);
            return nullptr;
        }
        auto transport = std::make_shared<SocketTransport>(fd, yieldFd);
        transport->start();
        return transport;
    }

private:
    std::shared_ptr<Channel> m_channel;
    std::mutex m_sendLock;
    bool m_closed = false;
    std::thread m_reader;
};

std::shared_ptr<Transport> Client::transport(int32_t& failure)
{
    // The host is never entered under the client's lock (its callbacks take that lock): a stale
    // transport is closed, and a new one made, with the lock let go.
    std::shared_ptr<Transport> stale;
    {
        std::lock_guard guard(m_lock);
        if (m_lost) {
            failure = LINEERR_REINIT;
            return nullptr;
        }
        if (m_transport && m_transport->stale())
            stale = std::move(m_transport); // a test's host went and another came
        if (m_transport)
            return m_transport;
    }
    stale.reset();
    std::shared_ptr<Transport> made;
    if (auto host = Host::inProcess())
        made = std::make_shared<InProcessTransport>(std::move(host));
    else
        made = SocketTransport::connect();
    std::shared_ptr<Transport> spare;
    std::shared_ptr<Transport> chosen;
    {
        std::lock_guard guard(m_lock);
        if (!m_transport)
            m_transport = made;
        else
            spare = std::move(made); // another thread connected meanwhile
        chosen = m_transport;
    }
    if (spare)
        spare->close();
    if (!chosen)
        failure = LINEERR_NODRIVER;
    return chosen;
}

Answer Client::call(uint32_t sequence, uint32_t asyncApp, std::vector<uint8_t> frame,
                    std::chrono::milliseconds timeout)
{
    int32_t failure = 0;
    auto link = transport(failure);
    if (!link)
        return {failure, {}};
    Channel* channel = link->channel();
    {
        std::lock_guard guard(m_lock);
        m_pending[sequence].asyncApp = asyncApp;
        if (channel)
            ++channel->wanting; // the reader thread leaves the socket to this caller meanwhile
    }
    const bool sent = link->send(std::move(frame));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    static thread_local std::vector<uint8_t> buffer;
    std::unique_lock lock(m_lock);
    bool timedOut = false;
    for (;;) {
        auto it = m_pending.find(sequence);
        if (!sent || it == m_pending.end() || it->second.done || m_lost || (channel && channel->ended))
            break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            timedOut = true;
            break;
        }
        if (channel && !channel->reading) {
            // Read the answer here; frames for others are handled on the way.
            channel->reading = true;
            lock.unlock();
            size_t size = 0;
            const Received got = receive(*channel, buffer, size, left);
            lock.lock();
            if (got == Received::Frame)
                onFrameLocked(std::span<const uint8_t>(buffer.data(), size));
            else if (got == Received::Ended)
                onEndedLocked(*channel);
            channel->reading = false;
            m_answered.notify_all();
            continue;
        }
        m_answered.wait_until(lock, deadline);
    }
    if (channel) {
        --channel->wanting;
        m_answered.notify_all();
    }
    auto it = m_pending.find(sequence);
    Answer answer{timedOut ? LINEERR_OPERATIONFAILED : LINEERR_REINIT, {}};
    if (it != m_pending.end()) {
        if (sent && it->second.done)
            answer = std::move(it->second.answer);
        m_pending.erase(it);
    }
    return answer;
}

void Client::readChannel(const std::shared_ptr<Channel>& channel)
{
    // The reader polls without holding the reading, so that a caller never waits for it: when
    // the socket turns readable it reads only if no caller reads or waits to (else the caller
    // gets the frame), and it then reads and handles the frame under the lock.
    std::vector<uint8_t> buffer(protocol::kMaxFrame);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_answered.wait(lock, [&] {
            return channel->ended || channel->closed.load() || (!channel->reading && channel->wanting == 0);
        });
        if (channel->ended || channel->closed.load())
            break;
        lock.unlock();
        pollfd fds[2] = {{channel->fd, POLLIN, 0}, {channel->yieldFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count = 0;
            (void)!::read(channel->yieldFd, &count, sizeof count);
        }
        lock.lock();
        if (n <= 0 || fds[0].revents == 0 || channel->reading || channel->wanting != 0)
            continue;
        const ssize_t got = ::recv(channel->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0)
            onFrameLocked(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            onEndedLocked(*channel);
    }
}

void Client::wakeAll()
{
    std::lock_guard guard(m_lock);
    m_answered.notify_all();
}

void Client::signal(App& app)
{
    if (app.fd >= 0) {
        const uint64_t one = 1;
        (void)!::write(app.fd, &one, sizeof one);
    }
    app.wake.notify_all();
}

void Client::enqueue(App& app, Message message)
{
    app.queue.push_back(std::move(message));
    signal(app);
}

void Client::onFrame(std::span<const uint8_t> frame)
{
    std::lock_guard guard(m_lock);
    onFrameLocked(frame);
}

void Client::onFrameLocked(std::span<const uint8_t> frame)
{
    const auto head = protocol::frameHead(frame);
    if (!head)
        return;
    if (head->kind == FrameKind::Answer) {
        const auto answer = protocol::answerHead(frame);
        auto it = m_pending.find(head->sequence);
        if (!answer || it == m_pending.end())
            return;
        if (it->second.asyncApp && answer->result > 0)
            if (auto app = m_apps.find(it->second.asyncApp); app != m_apps.end()) {
                app->second->awaitingReturn.insert(static_cast<uint32_t>(answer->result));
                app->second->pendingRequests.insert(static_cast<uint32_t>(answer->result));
            }
        it->second.done = true;
        it->second.answer.result = answer->result;
        it->second.answer.body.assign(answer->body.begin(), answer->body.end());
        m_answered.notify_all();
        return;
    }
    if (head->kind != FrameKind::Message)
        return;
    auto message = protocol::decodeMessage(frame);
    if (!message)
        return;
    auto app = m_apps.find(message->app);
    if (app == m_apps.end())
        return;
    App& target = *app->second;
    if (message->message == LINE_CALLSTATE && message->param3 != 0)
        m_callApps[message->device] = message->app;
    if (message->message == LINE_CLOSE)
        target.lines.erase(message->device);
    if (message->message == LINE_REPLY) {
        const uint32_t id = static_cast<uint32_t>(message->param1);
        target.pendingRequests.erase(id);
        if (holding(target, id)) {
            target.held.push_back(std::move(*message));
            return;
        }
    }
    enqueue(target, std::move(*message));
}

void Client::onEndedLocked(Channel& channel)
{
    channel.ended = true;
    m_answered.notify_all();
    if (!m_transport || m_transport->channel() != &channel || m_lost)
        return;
    m_lost = true;
    // Every open line closes and every pending request fails, as the server would have said.
    for (auto& [handle, app] : m_apps) {
        app->lost = true;
        for (const auto& [line, instance] : app->lines) {
            Message close;
            close.app = handle;
            close.device = line;
            close.message = LINE_CLOSE;
            close.instance = instance;
            enqueue(*app, close);
        }
        app->lines.clear();
        for (uint32_t id : app->pendingRequests) {
            Message reply;
            reply.app = handle;
            reply.message = LINE_REPLY;
            reply.param1 = id;
            reply.param2 = static_cast<uint32_t>(LINEERR_OPERATIONFAILED);
            if (holding(*app, id))
                app->held.push_back(reply);
            else
                enqueue(*app, reply);
        }
        app->pendingRequests.clear();
    }
    m_answered.notify_all();
}

void Client::addApp(uint32_t handle, LINECALLBACK callback)
{
    std::lock_guard guard(m_lock);
    auto app = std::make_unique<App>();
    app->callback = callback;
    app->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_apps[handle] = std::move(app);
}

void Client::removeApp(uint32_t handle)
{
    std::unique_ptr<App> app;
    {
        std::lock_guard guard(m_lock);
        auto it = m_apps.find(handle);
        if (it == m_apps.end())
            return;
        app = std::move(it->second);
        m_apps.erase(it);
        for (auto call = m_callApps.begin(); call != m_callApps.end();)
            call = call->second == handle ? m_callApps.erase(call) : std::next(call);
        app->threadStop = true;
        app->wake.notify_all();
    }
    if (app->thread.joinable()) {
        if (app->thread.get_id() == std::this_thread::get_id()) {
            // lineShutdown from inside a callback: the thread ends after it returns.
            app->thread.detach();
            (void)app.release();
            return;
        }
        app->thread.join();
    }
    if (app->fd >= 0)
        ::close(app->fd);
}

bool Client::knownApp(uint32_t app)
{
    std::lock_guard guard(m_lock);
    return m_apps.count(app) != 0;
}

bool Client::appLost(uint32_t handle)
{
    std::lock_guard guard(m_lock);
    auto it = m_apps.find(handle);
    return it != m_apps.end() && it->second->lost;
}

void Client::lineOpened(uint32_t app, uint32_t line, uint64_t instance)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_apps.find(app); it != m_apps.end())
        it->second->lines[line] = instance;
}

void Client::lineClosed(uint32_t line)
{
    std::lock_guard guard(m_lock);
    for (auto& [handle, app] : m_apps)
        app->lines.erase(line);
}

uint32_t Client::appOfLine(uint32_t line)
{
    std::lock_guard guard(m_lock);
    for (auto& [handle, app] : m_apps)
        if (app->lines.count(line))
            return handle;
    return 0;
}

void Client::callMade(uint32_t app, uint32_t call)
{
    std::lock_guard guard(m_lock);
    m_callApps[call] = app;
}

uint32_t Client::appOfCall(uint32_t call)
{
    std::lock_guard guard(m_lock);
    auto it = m_callApps.find(call);
    return it == m_callApps.end() ? 0 : it->second;
}

void Client::callGone(uint32_t call)
{
    std::lock_guard guard(m_lock);
    m_callApps.erase(call);
}

void Client::gatherStarted(uint32_t app, uint32_t cookie, char* buffer, uint32_t size)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_apps.find(app); it != m_apps.end())
        it->second->gathers[cookie] = {buffer, size};
}

void Client::returned(uint32_t handle, int32_t id)
{
    if (id <= 0)
        return;
    std::lock_guard guard(m_lock);
    auto it = m_apps.find(handle);
    if (it == m_apps.end())
        return;
    App& app = *it->second;
    app.awaitingReturn.erase(static_cast<uint32_t>(id));
    if (app.thread.joinable()) {
        // The callback thread could run the reply before the caller stored the id it returns.
        app.returning[static_cast<uint32_t>(id)] = {std::this_thread::get_id(),
                                                    std::chrono::steady_clock::now() + kReturnGrace};
        app.wake.notify_all();
        return;
    }
    release(app, static_cast<uint32_t>(id));
}

void Client::release(App& app, uint32_t id)
{
    app.returning.erase(id);
    for (auto held = app.held.begin(); held != app.held.end();) {
        if (held->param1 == id && !app.awaitingReturn.count(id)) {
            enqueue(app, std::move(*held));
            held = app.held.erase(held);
        } else {
            ++held;
        }
    }
}

void Client::enteredLocked()
{
    const auto self = std::this_thread::get_id();
    for (auto& [handle, app] : m_apps) {
        std::vector<uint32_t> ids;
        for (const auto& [id, returning] : app->returning)
            if (returning.thread == self)
                ids.push_back(id);
        for (uint32_t id : ids)
            release(*app, id);
    }
}

std::optional<std::chrono::steady_clock::time_point> Client::releaseDue(App& app)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<uint32_t> ids;
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const auto& [id, returning] : app.returning) {
        if (returning.due <= now)
            ids.push_back(id);
        else if (!earliest || returning.due < *earliest)
            earliest = returning.due;
    }
    for (uint32_t id : ids)
        release(app, id);
    return earliest;
}

int Client::callbackFd(uint32_t handle)
{
    std::lock_guard guard(m_lock);
    auto it = m_apps.find(handle);
    return it == m_apps.end() ? -1 : it->second->fd;
}

LONG Client::dispatch(uint32_t handle)
{
    for (;;) {
        Message message;
        LINECALLBACK callback = nullptr;
        {
            std::lock_guard guard(m_lock);
            auto it = m_apps.find(handle);
            if (it == m_apps.end())
                return LINEERR_INVALAPPHANDLE;
            App& app = *it->second;
            if (app.queue.empty()) {
                uint64_t count = 0;
                if (app.fd >= 0)
                    (void)!::read(app.fd, &count, sizeof count);
                return 0;
            }
            message = std::move(app.queue.front());
            app.queue.pop_front();
            callback = app.callback;
            if (message.message == LINE_GATHERDIGITS) {
                // The digits are in the application's buffer before it hears the gathering ended.
                auto gather = app.gathers.find(message.cookie);
                if (gather != app.gathers.end()) {
                    auto [buffer, size] = gather->second;
                    const size_t n = std::min<size_t>(size, message.data.size());
                    if (buffer && n)
                        std::memcpy(buffer, message.data.data(), n);
                    if (buffer && n < size)
                        buffer[n] = '\0';
                    app.gathers.erase(gather);
                }
            }
        }
        if (callback)
            callback(message.device, message.message, static_cast<DWORD_PTR>(message.instance),
                     static_cast<DWORD_PTR>(message.param1), static_cast<DWORD_PTR>(message.param2),
                     static_cast<DWORD_PTR>(message.param3));
    }
}

LONG Client::useCallbackThread(uint32_t handle)
{
    std::lock_guard guard(m_lock);
    auto it = m_apps.find(handle);
    if (it == m_apps.end())
        return LINEERR_INVALAPPHANDLE;
    App& app = *it->second;
    if (app.thread.joinable())
        return 0;
    app.thread = std::thread([this, handle, target = &app] {
        for (;;) {
            {
                std::unique_lock lock(m_lock);
                for (;;) {
                    const auto due = releaseDue(*target);
                    if (target->threadStop)
                        return;
                    if (!target->queue.empty())
                        break;
                    if (due)
                        target->wake.wait_until(lock, *due);
                    else
                        target->wake.wait(lock);
                }
            }
            (void)dispatch(handle);
        }
    });
    return 0;
}

void Client::releaseIfIdle()
{
    std::shared_ptr<Transport> old;
    {
        std::lock_guard guard(m_lock);
        if (!m_apps.empty())
            return;
        old = std::move(m_transport);
        m_transport.reset();
        m_lost = false;
    }
    if (old)
        old->close();
}

} // namespace

std::string serverSocketPath()
{
    const char* value = std::getenv("QLPC_RUNDIR");
    return std::string(value && *value ? value : kDefaultRunDir) + kSocketName;
}

Request::Request(protocol::Function function, uint32_t asyncApp)
    : m_sequence(Client::instance().nextSequence()),
      m_asyncApp(asyncApp),
      m_writer(protocol::FrameWriter::request(m_sequence, function))
{
}

Answer Request::send(std::chrono::milliseconds timeout)
{
    return Client::instance().call(m_sequence, m_asyncApp, m_writer.take(), timeout);
}

void returned(uint32_t app, int32_t id) { Client::instance().returned(app, id); }
void addApp(uint32_t app, LINECALLBACK callback) { Client::instance().addApp(app, callback); }
void removeApp(uint32_t app) { Client::instance().removeApp(app); }
bool knownApp(uint32_t app) { return Client::instance().knownApp(app); }
bool appLost(uint32_t app) { return Client::instance().appLost(app); }
void lineOpened(uint32_t app, uint32_t line, uint64_t instance) { Client::instance().lineOpened(app, line, instance); }
void lineClosed(uint32_t line) { Client::instance().lineClosed(line); }
uint32_t appOfLine(uint32_t line) { return Client::instance().appOfLine(line); }
void callMade(uint32_t app, uint32_t call) { Client::instance().callMade(app, call); }
uint32_t appOfCall(uint32_t call) { return Client::instance().appOfCall(call); }
void callGone(uint32_t call) { Client::instance().callGone(call); }
void gatherStarted(uint32_t app, uint32_t cookie, char* buffer, uint32_t size)
{
    Client::instance().gatherStarted(app, cookie, buffer, size);
}
int callbackFd(uint32_t app) { return Client::instance().callbackFd(app); }
LONG dispatch(uint32_t app) { return Client::instance().dispatch(app); }
LONG useCallbackThread(uint32_t app) { return Client::instance().useCallbackThread(app); }
void releaseConnectionIfIdle() { Client::instance().releaseIfIdle(); }

} // namespace platform::tapi::client
