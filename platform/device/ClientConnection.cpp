#include "platform/device/ClientConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/device/DeviceError.h"
#include "platform/device/OverlappedState.h"
#include "platform/kernel/Status.h"

namespace platform::device::detail {

using base::ErrorCode;
using base::fail;
using namespace platform::kernel;

namespace {

constexpr uint64_t kOpenRequest = 1;
// Safety nets against a service that accepted but stopped answering: the open and the close
// of a handle are answered at once by a working service.
constexpr int kOpenAnswerMs = 10'000;
// A service whose listener is full (it stopped taking connections) is tried again this often
// until the connect's own time-out.
constexpr uint32_t kConnectTimeoutMs = 10'000;
constexpr uint32_t kConnectRetryMs = 20;
constexpr auto kCloseAnswer = std::chrono::seconds(10);
// The longest the reader stands aside for callers that read their own answers before it looks
// at the socket again by itself.
constexpr auto kReaderParked = std::chrono::milliseconds(5);

ErrorCode connectError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED: return ErrorCode::FileNotFound; // no such unit, or its service is gone
    case EACCES:
    case EPERM: return ErrorCode::AccessDenied;
    default: return base::errorFromErrno(err);
    }
}

// Connects without ever blocking in connect(): a Unix socket whose backlog is full refuses a
// non-blocking connect with EAGAIN, so the connect is tried again on the process's clock until
// its time-out.
ErrorCode connectWithin(int fd, const sockaddr_un& address, uint32_t timeoutMs)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return base::errorFromErrno(errno);
    const auto clock = base::currentClock();
    const int64_t deadlineNs = clock->steadyNs() + int64_t{timeoutMs} * base::kNsPerMs;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return connectError(errno);
        if (clock->steadyNs() >= deadlineNs)
            return ErrorCode::Timeout;
        clock->sleep(kConnectRetryMs);
    }
    // The frames go out whole with blocking sends from here on.
    if (::fcntl(fd, F_SETFL, flags) != 0)
        return base::errorFromErrno(errno);
    return ErrorCode::Success;
}

// One message, or -1 with errno; a message longer than the largest frame is an error.
ssize_t receive(int fd, std::vector<uint8_t>& buffer, int flags = 0)
{
    buffer.resize(kMaxFrameBytes + 1);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), flags);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > static_cast<ssize_t>(kMaxFrameBytes)) {
            errno = EMSGSIZE;
            return -1;
        }
        return got;
    }
}

// The connection whose frames this thread is handling (a frame handler's own waits do not
// read again).
thread_local const ClientConnection* t_handling = nullptr;

class HandlingScope {
public:
    explicit HandlingScope(const ClientConnection* connection) : m_saved(t_handling) { t_handling = connection; }
    ~HandlingScope() { t_handling = m_saved; }
    HandlingScope(const HandlingScope&) = delete;
    HandlingScope& operator=(const HandlingScope&) = delete;

private:
    const ClientConnection* m_saved;
};

} // namespace

base::Result<std::shared_ptr<ClientConnection>> ClientConnection::open(const std::string& path,
                                                                        std::string_view name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(base::errorFromErrno(errno));
    std::shared_ptr<ClientConnection> connection(new ClientConnection(fd));
    if (const ErrorCode connected = connectWithin(fd, address, kConnectTimeoutMs); connected != ErrorCode::Success)
        return fail(connected);

    if (auto sent = connection->send(HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())}); !sent.ok())
        return fail(sent.error());
    if (auto sent = connection->send(OpenFrame{kOpenRequest, name}); !sent.ok())
        return fail(sent.error());
    connection->m_nextRequest = kOpenRequest + 1;

    std::vector<uint8_t> buffer;
    const auto clock = base::currentClock();
    const int64_t answerDeadlineNs = clock->steadyNs() + int64_t{kOpenAnswerMs} * base::kNsPerMs;
    for (;;) {
        // On the process's clock, like every other time-out.
        const int64_t leftNs = answerDeadlineNs - clock->steadyNs();
        if (leftNs <= 0)
            return fail(ErrorCode::Timeout);
        const uint32_t leftMs = static_cast<uint32_t>((leftNs + base::kNsPerMs - 1) / base::kNsPerMs);
        const base::WaitResult ready = base::waitOne(base::WaitItem::descriptor(fd), leftMs);
        if (ready.timedOut())
            return fail(ErrorCode::Timeout);
        if (ready.failed())
            return fail(ready.error);
        const ssize_t got = receive(fd, buffer);
        if (got <= 0)
            return fail(ErrorCode::DeviceNotConnected);
        auto frame = decodeFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        if (!frame.ok())
            return fail(ErrorCode::DeviceNotConnected);
        if (std::holds_alternative<HelloFrame>(frame.value()))
            continue;
        const auto* opened = std::get_if<OpenedFrame>(&frame.value());
        if (!opened || opened->request != kOpenRequest)
            return fail(ErrorCode::DeviceNotConnected);
        if (!ntSuccess(opened->status))
            return fail(errorFromNtStatus(opened->status));
        connection->m_remote = opened->handle;
        break;
    }
    // The reader keeps the connection alive while it runs.
    connection->m_reader = std::thread([self = connection] { self->readLoop(); });
    return connection;
}

ClientConnection::~ClientConnection()
{
    close();
    ::close(m_fd);
}

base::Status ClientConnection::send(const Frame& frame)
{
    auto bytes = encodeFrame(frame);
    if (!bytes.ok())
        return fail(bytes.error());
    for (;;) {
        const ssize_t sent = ::send(m_fd, bytes->data(), bytes->size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes->size()))
            return {};
        if (sent < 0 && errno == EINTR)
            continue;
        return fail(ErrorCode::DeviceNotConnected);
    }
}

template<typename MakeFrame>
base::Status ClientConnection::submit(Overlapped& overlapped, MakeFrame make)
{
    std::shared_ptr<OverlappedState> state = overlapped.state();
    uint64_t request = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_lost || m_shutDown)
            return fail(ErrorCode::DeviceNotConnected);
    }
    auto generation = beginRequest(*state);
    if (!generation.ok())
        return fail(generation.error());
    bool seenElsewhere = false;
    {
        std::lock_guard guard(state->lock);
        seenElsewhere = (state->event || state->routine) && !state->waitedOn;
    }
    {
        std::lock_guard guard(m_lock);
        request = m_nextRequest++;
        m_pending[request] = Pending{state, generation.value()};
        // A request whose end an event or a routine tells is not read by a caller waiting on
        // its record: a reader standing aside takes the socket again for it.
        if (seenElsewhere)
            serveLocked();
    }
    // The answer may arrive before send() returns: the request is registered first.
    if (auto sent = send(make(request)); !sent.ok()) {
        lose();
        return {};
    }
    std::weak_ptr<ClientConnection> self = weak_from_this();
    setCancel(*state, generation.value(), [self, request] {
        if (auto connection = self.lock())
            (void)connection->send(CancelFrame{request});
    });
    setWaitHere(*state, generation.value(), [self, generation = generation.value()](OverlappedState& waited,
                                                                                      uint32_t timeoutMs) {
        if (auto connection = self.lock())
            connection->waitHere(waited, generation, timeoutMs);
    });
    return {};
}

base::Status ClientConnection::ioctl(bool internal, uint32_t code, std::span<const uint8_t> input,
                                     uint32_t outputLength, uint64_t thread, Overlapped& overlapped)
{
    if (input.size() > kMaxTransferBytes || outputLength > kMaxTransferBytes)
        return fail(ErrorCode::InvalidParameter);
    return submit(overlapped, [&](uint64_t request) -> Frame {
        IoctlFrame frame;
        frame.request = request;
        frame.handle = m_remote;
        frame.thread = thread;
        frame.code = code;
        frame.outputLength = outputLength;
        frame.input = input;
        frame.internal = internal;
        return frame;
    });
}

base::Status ClientConnection::read(uint32_t key, uint32_t length, uint64_t thread, Overlapped& overlapped)
{
    if (length > kMaxTransferBytes)
        return fail(ErrorCode::InvalidParameter);
    return submit(overlapped, [&](uint64_t request) -> Frame {
        return ReadFrame{request, m_remote, thread, key, length};
    });
}

base::Status ClientConnection::write(uint32_t key, std::span<const uint8_t> bytes, uint64_t thread,
                                     Overlapped& overlapped)
{
    if (bytes.size() > kMaxTransferBytes)
        return fail(ErrorCode::InvalidParameter);
    return submit(overlapped, [&](uint64_t request) -> Frame {
        return WriteFrame{request, m_remote, thread, key, bytes};
    });
}

base::Status ClientConnection::cancelThread(uint64_t thread)
{
    return send(CancelThreadFrame{m_remote, thread});
}

bool ClientConnection::lost() const
{
    return m_lost.load() && !m_shutDown.load();
}

bool ClientConnection::handlingFrames() const
{
    return onReaderThread() || t_handling == this;
}

bool ClientConnection::handleFrame(std::span<const uint8_t> bytes)
{
    const HandlingScope handling(this);
    auto frame = decodeFrame(bytes);
    if (!frame.ok())
        return false;
    if (const auto* completed = std::get_if<CompletedFrame>(&frame.value())) {
        Pending pending;
        {
            std::lock_guard guard(m_lock);
            auto it = m_pending.find(completed->request);
            if (it == m_pending.end())
                return true; // the answer to a request this side gave up on
            pending = std::move(it->second);
            m_pending.erase(it);
        }
        completeRequest(*pending.state, pending.generation, completed->status, completed->information,
                        completed->output);
        m_changed.notify_all();
        return true;
    }
    if (std::holds_alternative<ClosedFrame>(frame.value())) {
        std::lock_guard guard(m_lock);
        m_closeAnswered = true;
        m_changed.notify_all();
        return true;
    }
    return std::holds_alternative<HelloFrame>(frame.value()); // anything else the service never sends
}

void ClientConnection::serveLocked()
{
    if (!m_readerParked)
        return;
    m_serveNow = true;
    m_readerTurn.notify_one();
}

void ClientConnection::readLoop()
{
    std::vector<uint8_t> buffer;
    for (;;) {
        {
            // Callers reading their own answers have the frames meanwhile: the reader stands
            // aside (not woken by every answer they read) until a request only it would see is
            // sent, the last caller leaves with requests still pending, the connection ends,
            // or a little while has passed.
            std::unique_lock guard(m_lock);
            if (m_readerParked) {
                m_readerTurn.wait_for(guard, kReaderParked, [this] {
                    return m_callersReading == 0 && (m_serveNow || m_lost || m_shutDown);
                });
                m_readerParked = false;
                m_serveNow = false;
            }
        }
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        {
            std::lock_guard guard(m_lock);
            if (m_callersReading > 0) {
                m_readerParked = true;
                continue;
            }
        }
        std::unique_lock role(m_readLock);
        const ssize_t got = receive(m_fd, buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // a caller took it
        if (got <= 0)
            break;
        if (!handleFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got))))
            break;
    }
    uint32_t status = STATUS_DEVICE_DOES_NOT_EXIST;
    {
        std::lock_guard guard(m_lock);
        m_lost = true;
        // Requests the driver still held when this side closed the handle were cancelled.
        if (m_shutDown)
            status = STATUS_CANCELLED;
    }
    m_changed.notify_all();
    completeAll(status);
}

void ClientConnection::waitHere(OverlappedState& state, uint64_t generation, uint32_t timeoutMs)
{
    if (handlingFrames())
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_lost || m_shutDown)
            return;
        ++m_callersReading;
    }
    const auto done = [&] {
        std::lock_guard guard(state.lock);
        return state.finished || state.generation != generation;
    };
    const auto clock = base::currentClock();
    const int64_t deadlineNs =
        timeoutMs == base::kInfinite ? INT64_MAX : clock->steadyNs() + int64_t{timeoutMs} * base::kNsPerMs;
    thread_local std::vector<uint8_t> buffer;
    while (!done()) {
        // The wait comes first: a request just sent is seldom answered yet.
        uint32_t leftMs = base::kInfinite;
        if (deadlineNs != INT64_MAX) {
            const int64_t leftNs = deadlineNs - clock->steadyNs();
            if (leftNs <= 0)
                break;
            leftMs = static_cast<uint32_t>((leftNs + base::kNsPerMs - 1) / base::kNsPerMs);
        }
        const base::WaitResult ready =
            base::waitAny({base::WaitItem::descriptor(m_fd), base::WaitItem(state.done)}, leftMs);
        if (ready.timedOut() || ready.failed())
            break;
        std::unique_lock role(m_readLock, std::try_to_lock);
        if (!role.owns_lock())
            role.lock(); // the reader, or another caller, is handling a frame
        const ssize_t got = receive(m_fd, buffer, MSG_DONTWAIT);
        if (got > 0 && handleFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got))))
            continue;
        if (got == 0)
            break; // the service went away: the reader ends the connection
        if (got > 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // A frame the service never sends, or a broken socket: the reader finds it ended.
            ::shutdown(m_fd, SHUT_RDWR);
            break;
        }
        // Nothing there: another thread took the frame (perhaps this request's answer).
    }
    std::lock_guard guard(m_lock);
    if (--m_callersReading == 0 && !m_pending.empty())
        serveLocked();
}

void ClientConnection::completeAll(uint32_t status)
{
    std::map<uint64_t, Pending> pending;
    {
        std::lock_guard guard(m_lock);
        pending.swap(m_pending);
    }
    for (auto& [request, entry] : pending)
        completeRequest(*entry.state, entry.generation, status, 0, {});
}

void ClientConnection::lose()
{
    {
        std::lock_guard guard(m_lock);
        m_lost = true;
        m_readerTurn.notify_one();
    }
    m_changed.notify_all();
    completeAll(STATUS_DEVICE_DOES_NOT_EXIST);
}

void ClientConnection::close()
{
    {
        std::unique_lock guard(m_lock);
        if (m_shutDown)
            return;
        m_shutDown = true;
        m_readerTurn.notify_one(); // the close's answer is the reader's to take
        if (!m_lost && m_reader.joinable()) {
            guard.unlock();
            if (send(CloseFrame{m_remote}).ok()) {
                guard.lock();
                m_changed.wait_for(guard, kCloseAnswer, [this] { return m_closeAnswered || m_lost; });
            } else {
                guard.lock();
            }
        }
    }
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) {
        // The reader's own reference can be the last one; that thread then ends by itself.
        if (onReaderThread())
            m_reader.detach();
        else
            m_reader.join();
    }
    completeAll(STATUS_CANCELLED);
}

} // namespace platform::device::detail
