/*
 * Sets up the listening socket of a pipe's server end and moves that end between its states.
 * create() takes the name's lock, binds the socket and registers onClientArrives() with the I/O
 * thread; that handler accepts clients, answers those it admits and makes one of them the
 * connection. connect() queues an operation for the handler to finish, disconnect() drops the
 * client, and close() undoes what create() set up. m_lock guards the state, the connection and the
 * pending list, which callers share with the I/O thread.
 */
#include "platform/pipe/NamedPipe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/Administrator.h"
#include "platform/pipe/Connection.h"
#include "platform/pipe/Handshake.h"
#include "platform/pipe/IoService.h"
#include "platform/pipe/PendingIo.h"
#include "platform/pipe/PipeName.h"

namespace platform::pipe {

using base::ErrorCode;
using detail::IoService;
using detail::PendingIo;

namespace {

constexpr const char* kPipeFolder = "pipe";
constexpr const char* kLockFolder = "pipe-locks";
// The user's pipe folder: others may reach the sockets in it (the sockets' own mode and group
// say who may connect), only the user adds or removes one.
constexpr mode_t kPipeFolderMode = 0755;
constexpr mode_t kLockFolderMode = 0700;
// Clients beyond the one instance are answered busy, so a short queue is plenty.
constexpr int kListenBacklog = 16;

// One descriptor the process keeps in reserve for its pipes' listeners. Out of descriptors, a
// listener cannot accept the client waiting in its queue; the queue stays readable, and the
// level-triggered listener would see it again at once, for ever. With the reserve let go for a
// moment, the client is accepted and let go at once (it sees the pipe closed before an answer).
struct Reserve {
    std::mutex lock;
    int fd = -1;
};

Reserve& reserve()
{
    static Reserve* instance = new Reserve; // never destroyed: listeners may run at the process's end
    return *instance;
}

void keepReserve()
{
    Reserve& spare = reserve();
    std::lock_guard guard(spare.lock);
    if (spare.fd < 0)
        spare.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Whether a waiting client was taken off `listenFd` and let go.
bool shedOneClient(int listenFd)
{
    Reserve& spare = reserve();
    // Held across the close, the accept and the reopening, so that two listeners never spend the
    // one reserve at the same time.
    std::lock_guard guard(spare.lock);
    if (spare.fd < 0)
        return false;
    ::close(spare.fd);
    // This can still fail if another thread takes the freed descriptor first; the result is then
    // false and the client stays queued.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    spare.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

base::Failure failLast(ErrorCode code)
{
    base::setLastError(code);
    return base::fail(code);
}

// Leaves -1 behind, so closing the same member twice does nothing the second time.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Runs on the I/O thread with the pipe's lock held, so it must not wait; a client that has already
// gone gives an error here instead of SIGPIPE.
bool sendAnswer(int fd, HandshakeAnswer answer)
{
    auto frame = encodeHandshake(answer);
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
           == static_cast<ssize_t>(frame.size());
}

} // namespace

// The two flags are "may read" and "may write" as seen from the server: Inbound gives true and
// false, Outbound false and true, Duplex true twice.
NamedPipe::NamedPipe(std::string name, const PipeOptions& options)
    : PipeEnd(options.direction != PipeDirection::Outbound, options.direction != PipeDirection::Inbound,
              PipeState::Listening),
      m_name(std::move(name)), m_options(options)
{
}

NamedPipe::~NamedPipe() { close(); }

base::Result<std::shared_ptr<NamedPipe>> NamedPipe::create(std::string_view name, const PipeOptions& options)
{
    auto leaf = pipeLeafName(name);
    if (!leaf)
        return failLast(leaf.error());
    if (auto checked = pipeSocketPath(name); !checked)
        return failLast(checked.error());

    // From here on an early return destroys the pipe, and its destructor's close() releases
    // whatever has been acquired so far.
    std::shared_ptr<NamedPipe> pipe(new NamedPipe(std::string(name), options));
    auto locks = detail::lockInEveryFolder(kLockFolder, kLockFolderMode, *leaf);
    if (!locks)
        return failLast(locks.error() == ErrorCode::Busy ? ErrorCode::PipeBusy : locks.error());
    pipe->m_lockFds = std::move(locks).value();
    auto pipeFolders = detail::ownFolders(kPipeFolder, kPipeFolderMode);
    if (!pipeFolders)
        return failLast(pipeFolders.error());
    const std::string socketPath = pipeFolders->front() + "/" + *leaf;
    // A path exactly as long as sun_path is refused too, because the terminating null needs the
    // last byte.
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return failLast(ErrorCode::BufferOverflow);

    // Holding the name's lock, any socket file there is a dead server's.
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT)
        return failLast(base::errorFromErrno(errno));
    pipe->m_listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (pipe->m_listenFd < 0)
        return failLast(base::errorFromErrno(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::bind(pipe->m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failLast(base::errorFromErrno(errno));
    // Recorded only once bind() has made the file, since close() unlinks whatever path stands
    // here.
    pipe->m_socketPath = socketPath;
    // Mode and group are set before listen(); until then a connect is refused, so no client gets
    // in under the default permissions. The uid of -1 leaves the file's owner as it is.
    if (::chmod(socketPath.c_str(), options.mode & 0777) != 0
        || (options.group && ::chown(socketPath.c_str(), static_cast<uid_t>(-1), *options.group) != 0)
        || ::listen(pipe->m_listenFd, kListenBacklog) != 0)
        return failLast(errno == EPERM ? ErrorCode::AccessDenied : base::errorFromErrno(errno));

    keepReserve();
    // A shared_ptr in the handler would keep the pipe alive for as long as it is watched, and its
    // destructor would never run. The plain pointer stays valid because close() removes the watch,
    // waiting for a running handler, before the object goes.
    NamedPipe* raw = pipe.get();
    pipe->m_listenWatch = IoService::instance().watch(pipe->m_listenFd, POLLIN,
                                                      [raw](short) { return raw->onClientArrives(); });
    base::setLastError(ErrorCode::Success);
    return pipe;
}

bool NamedPipe::mayConnect(int fd) const
{
    // A client whose credentials cannot be read is refused.
    const auto peer = base::peerIdentity(fd);
    if (!peer)
        return false;
    return peer->uid == 0 || peer->uid == ::geteuid() || peer->inGroup(m_options.group.value_or(::getegid()));
}

bool NamedPipe::onClientArrives()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // The listener is non-blocking, so an empty queue ends the loop here. Returning true keeps
        // the listener watched after errors as well.
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && shedOneClient(m_listenFd))
                continue;
            return true;
        }
        if (!mayConnect(fd)) {
            ::close(fd);
            continue;
        }
        // Held from the state test to the end of the handover, so that connect() and disconnect()
        // see the client either not yet there or fully connected.
        std::lock_guard guard(m_lock);
        // Broken and Disconnected count as busy too: a new client is taken only after disconnect()
        // and another connect().
        if (m_state != PipeState::Listening) {
            sendAnswer(fd, HandshakeAnswer::Busy);
            ::close(fd);
            continue;
        }
        // The answer goes out before the connection is published, so it reaches the client ahead
        // of any message the server writes. If it cannot be sent, the pipe goes on listening for
        // the next client.
        if (!sendAnswer(fd, HandshakeAnswer::Accepted)) {
            ::close(fd);
            continue;
        }
        m_connection = std::make_shared<detail::Connection>(fd);
        m_state = PipeState::Connected;
        // Moves the connects to the front and keeps the order of the rest: Read, Connect, Write
        // would become Connect, Read, Write. The front part is then finished and erased as one
        // range. finish() only posts a routine and never runs it, so calling it under m_lock is
        // possible.
        auto connects = std::stable_partition(m_pending.begin(), m_pending.end(), [](const auto& io) {
            return io->kind == PendingIo::Kind::Connect;
        });
        for (auto it = m_pending.begin(); it != connects; ++it) {
            (*it)->done = true;
            (*it)->completion.finish(ErrorCode::Success, 0);
        }
        m_pending.erase(m_pending.begin(), connects);
    }
}

base::Status NamedPipe::connect(Overlapped& overlapped)
{
    // Held until the operation is queued. Otherwise a client could arrive after the state test,
    // find no connect to finish, and leave this one waiting for a client that is already there.
    std::lock_guard guard(m_lock);
    switch (m_state) {
    case PipeState::Closed: return failLast(ErrorCode::InvalidHandle);
    case PipeState::Connected: return failLast(ErrorCode::PipeConnected);
    case PipeState::Broken: return failLast(ErrorCode::NoData);
    case PipeState::Disconnected: m_state = PipeState::Listening; break;
    case PipeState::Listening: break;
    }
    if (std::any_of(m_pending.begin(), m_pending.end(),
                    [](const auto& io) { return io->kind == PendingIo::Kind::Connect; }))
        return failLast(ErrorCode::PipeListening);
    // Comes after the state checks, so a refused connect leaves the record and its event
    // untouched.
    auto completion = detail::OverlappedAccess::begin(overlapped, {});
    if (!completion)
        return failLast(completion.error());
    auto io = std::make_shared<PendingIo>();
    io->kind = PendingIo::Kind::Connect;
    io->completion = std::move(completion).value();
    m_pending.push_back(std::move(io));
    return failLast(ErrorCode::IoPending);
}

base::Status NamedPipe::connect()
{
    Overlapped overlapped;
    auto started = connect(overlapped);
    // A client that arrived before the call is what the caller wanted, so this counts as success.
    if (started.error() == ErrorCode::PipeConnected)
        return {};
    if (started.error() != ErrorCode::IoPending)
        return started;
    // Blocks until onClientArrives() finishes the operation, or until disconnect() or close() ends
    // it with an error.
    auto ended = overlapped.result(true);
    if (!ended)
        return failLast(ended.error());
    return {};
}

base::Status NamedPipe::disconnect()
{
    // Both are filled under the lock and used after its release: removing a watch waits for its
    // running handler, and a handler may itself be waiting for m_lock.
    std::shared_ptr<detail::Connection> connection;
    std::vector<uint64_t> watches;
    {
        std::lock_guard guard(m_lock);
        if (m_state == PipeState::Closed)
            return failLast(ErrorCode::InvalidHandle);
        detachConnectionLocked(ErrorCode::PipeNotConnected, connection, watches);
        m_state = PipeState::Disconnected;
    }
    if (connection)
        connection->shutdown();
    dropWatches(watches);
    return {};
}

void NamedPipe::close()
{
    uint64_t listenWatch;
    {
        std::lock_guard guard(m_lock);
        // Taken and zeroed in one step, so a second close(), such as the destructor's after an
        // explicit one, passes 0 to unwatch(), which ignores it.
        listenWatch = m_listenWatch;
        m_listenWatch = 0;
    }
    // Called without m_lock because onClientArrives() takes it. Once this returns, no handler uses
    // m_listenFd or this object, so both can be taken down.
    IoService::instance().unwatch(listenWatch);
    PipeEnd::close();
    std::lock_guard guard(m_lock);
    // The socket file goes while the name's lock is still held, so it is never a successor's.
    if (!m_socketPath.empty())
        ::unlink(m_socketPath.c_str());
    m_socketPath.clear();
    closeFd(m_listenFd);
    for (int& fd : m_lockFds)
        closeFd(fd);
    m_lockFds.clear();
}

} // namespace platform::pipe
