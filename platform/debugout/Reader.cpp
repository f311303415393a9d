#include "platform/debugout/Reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/base/Administrator.h"
#include "platform/base/Clock.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Trust.h"
#include "platform/service/StatusFile.h"
#include "platform/service/StatusRecord.h"

namespace platform::debugout {

using base::ErrorCode;

namespace {

constexpr uid_t kRootUid = 0;
// A flood of messages that are dropped must not hold a reader past its time-out; the clock is
// looked at after this many in a row.
constexpr unsigned kDropsBetweenClockChecks = 64;
// One byte more than a whole message, so an oversized datagram shows as truncated.
constexpr size_t kReceiveBufferSize = kMaxFrameSize + 1;
// The receiving thread lets go of the queue's lock after this many datagrams, so that a flood
// neither keeps read() waiting nor the thread from seeing its stop.
constexpr unsigned kDatagramsPerTakeIn = 256;
constexpr unsigned kYieldsToAReader = 1000;

constexpr mode_t kRunRootMode = 0755;
constexpr mode_t kChannelFolderMode = 02775;
constexpr mode_t kLockFileMode = 0660;
// Every process may write to the channel; the reader tells by the sender's credentials whose
// lines it keeps.
constexpr mode_t kSocketMode = 0666;

bool rootOrSelf(uid_t uid)
{
    return uid == kRootUid || uid == ::geteuid();
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The channels' folder, made when missing (02775 in the administrators' group, so that they may
// run a reader too). Refused unless it is a real folder that no other user may write to, owned by
// root, this user or the owner of the run root (who made the run root made the folder).
ErrorCode prepareFolder(const std::string& folder)
{
    const std::string run = parentOf(folder);
    if (::mkdir(run.c_str(), kRunRootMode) != 0 && errno != EEXIST)
        return errno == ENOENT ? ErrorCode::PathNotFound : base::errorFromErrno(errno);
    if (::mkdir(folder.c_str(), kChannelFolderMode) == 0) {
        // Best effort: a maker outside that group keeps its own. chmod: mkdir's mode is trimmed
        // by the umask.
        if (const auto owner = base::systemRootOwner(base::systemRootPath()))
            (void)!::chown(folder.c_str(), static_cast<uid_t>(-1), owner->gid);
        (void)::chmod(folder.c_str(), kChannelFolderMode);
    } else if (errno != EEXIST) {
        return base::errorFromErrno(errno);
    }
    struct stat info {};
    struct stat runInfo {};
    if (::lstat(folder.c_str(), &info) != 0 || ::stat(run.c_str(), &runInfo) != 0)
        return base::errorFromErrno(errno);
    if (!S_ISDIR(info.st_mode) || (info.st_mode & S_IWOTH) != 0
        || !(rootOrSelf(info.st_uid) || info.st_uid == runInfo.st_uid))
        return ErrorCode::AccessDenied;
    return ErrorCode::Success;
}

// The reader's lock file, opened (made when missing) without following a link or waiting on a
// FIFO, and refused unless it is a regular file.
base::Result<int> openLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLockFileMode);
    if (fd < 0)
        return base::fail(errno == ELOOP || errno == EACCES || errno == EPERM ? ErrorCode::AccessDenied
                                                                              : base::errorFromErrno(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return base::fail(ErrorCode::AccessDenied);
    }
    if (info.st_uid == ::geteuid())
        (void)::fchmod(fd, kLockFileMode);
    return fd;
}

int64_t monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether a running service's process (as its status record under the run root names it) is
// this user's: a service's own account traces as that service.
bool runsAService(uid_t uid)
{
    constexpr std::string_view kStatusSuffix = ".status";
    const std::string folder = service::servicesFolder();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= kStatusSuffix.size() || name.substr(name.size() - kStatusSuffix.size()) != kStatusSuffix)
            continue;
        std::ifstream file(folder + "/" + std::string(name), std::ios::binary);
        std::vector<uint8_t> bytes;
        bytes.reserve(service::kStatusRecordFixedBytes);
        for (std::istreambuf_iterator<char> it(file), end; it != end && bytes.size() <= service::kMaxStatusFileBytes; ++it)
            bytes.push_back(static_cast<uint8_t>(*it));
        auto record = service::decodeStatusRecord(bytes);
        if (!record || record->status.currentState != service::ServiceState::Running || record->processId == 0)
            continue;
        struct stat process {};
        if (::stat(("/proc/" + std::to_string(record->processId)).c_str(), &process) == 0 && process.st_uid == uid) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

bool trustedSender(std::unordered_map<uid_t, SenderTrust>& cache, uid_t uid)
{
    if (rootOrSelf(uid))
        return true;
    const int64_t now = monotonicMs();
    auto known = cache.find(uid);
    if (known != cache.end() && now - known->second.checkedMs < kTrustRecheckMs)
        return known->second.trusted;
    bool trusted = false;
    if (const std::optional<base::Identity> who = userIdentity(uid)) {
        const std::optional<gid_t> traceGroup = configuredTraceGroup();
        trusted = (traceGroup && (who->gid == *traceGroup || who->inGroup(*traceGroup))) || base::isAdministrator(*who);
    }
    if (!trusted)
        trusted = runsAService(uid);
    cache[uid] = {trusted, now};
    return trusted;
}

int closed(int fd)
{
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// What a reader and its receiving thread share. The socket and the trust cache are used only
// under `lock`, by the thread or by read(), so what is taken off the socket enters the queue
// (or is handed out) in the order it came. `queued` counts the queue's messages for poll, and
// one more while `notice` is set: messages were dropped as untrusted since read() last looked,
// so that a caller waiting on fd() wakes to see untrustedCount() move.
struct ReaderState {
    ReaderState(int socketFd, std::string name, int lockFd, std::string path)
        : socket(socketFd), lockFd(lockFd), socketPath(std::move(path)), channelName(std::move(name))
    {
    }
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;
    ~ReaderState()
    {
        // While the lock is still held: no other reader can have bound the name meanwhile.
        if (!socketPath.empty())
            (void)::unlink(socketPath.c_str());
        closed(socket);
        closed(lockFd);
        closed(queued);
        closed(stop);
        closed(ended);
    }

    // One datagram off the socket: Success with a kept message, NoData for one dropped,
    // WaitTimeout when the socket is empty. Under `lock`.
    ErrorCode receiveOne(Message& message);
    // What the socket holds (up to kDatagramsPerTakeIn), into the queue. Under `lock`.
    void takeIn();
    void receive();

    int socket = -1;
    int lockFd = -1; // the channel's lock, held for the reader's life
    const std::string socketPath;
    int queued = -1; // eventfd, semaphore mode: one count per queued message
    int stop = -1;   // eventfd: the reader ends
    int ended = -1;  // eventfd: the thread is past its last use of the state
    const std::string channelName;
    std::mutex lock;
    std::deque<Message> queue;
    // What read() took from `queue` in one go and hands out without `lock`; under `readLock`.
    std::mutex readLock;
    std::deque<Message> taken;
    // Of `queue` and `taken` together, for the bounds.
    std::atomic<size_t> heldMessages{0};
    std::atomic<size_t> heldBytes{0};
    // Readers waiting for `lock`: the thread lets them have it between its takes.
    std::atomic<unsigned> readersWaiting{0};
    bool notice = false;
    std::unordered_map<uid_t, SenderTrust> trust;
    std::atomic<uint64_t> untrusted{0};
    std::atomic<uint64_t> overflowed{0};
    std::thread thread;
};

ErrorCode ReaderState::receiveOne(Message& message)
{
    uint8_t buffer[kReceiveBufferSize];
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(ucred))];
    iovec io{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;

    ssize_t got = ::recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return ErrorCode::WaitTimeout;
        return base::errorFromErrno(errno);
    }
    if (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return ErrorCode::NoData;

    const ucred* credentials = nullptr;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS
            && item->cmsg_len >= CMSG_LEN(sizeof(ucred)))
            credentials = reinterpret_cast<const ucred*>(CMSG_DATA(item));
    }
    if (!credentials)
        return ErrorCode::NoData;
    ucred sender;
    std::memcpy(&sender, credentials, sizeof sender);
    if (!trustedSender(trust, sender.uid)) {
        untrusted.fetch_add(1, std::memory_order_relaxed);
        return ErrorCode::NoData;
    }

    std::optional<DecodedFrame> frame = decodeFrame(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
    if (!frame)
        return ErrorCode::NoData;
    // The kernel's word for the sender, not the one the message claims; the two agree for every
    // writer of this channel that shares our view of process ids.
    message.pid = sender.pid;
    message.uid = sender.uid;
    message.text.assign(frame->text);
    return ErrorCode::Success;
}

void ReaderState::takeIn()
{
    uint64_t added = 0;
    const uint64_t untrustedBefore = untrusted.load(std::memory_order_relaxed);
    for (unsigned taken = 0; taken < kDatagramsPerTakeIn; ++taken) {
        Message message;
        const ErrorCode result = receiveOne(message);
        if (result == ErrorCode::NoData)
            continue;
        if (result != ErrorCode::Success)
            break;
        if (heldMessages.load() >= kMaxQueuedMessages || heldBytes.load() + message.text.size() > kMaxQueuedBytes) {
            overflowed.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        heldMessages.fetch_add(1);
        heldBytes.fetch_add(message.text.size());
        queue.push_back(std::move(message));
        ++added;
    }
    if (!notice && untrusted.load(std::memory_order_relaxed) != untrustedBefore) {
        notice = true;
        ++added;
    }
    if (added)
        (void)!::write(queued, &added, sizeof added);
}

// The receiving thread. Its waits are real time, not the installed clock's: it has no time-out
// of its own and ends when `stop` is signalled.
void ReaderState::receive()
{
    pollfd items[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        items[0].revents = items[1].revents = 0;
        const int ready = ::poll(items, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (items[1].revents)
            break;
        if (items[0].revents & (POLLERR | POLLNVAL))
            break;
        if (items[0].revents & POLLIN) {
            {
                std::lock_guard<std::mutex> guard(lock);
                takeIn();
            }
            // A flood must not keep a reader from the lock: the thread steps aside (a bounded
            // number of times) while one waits for it.
            for (unsigned turn = 0; turn < kYieldsToAReader && readersWaiting.load() > 0; ++turn)
                std::this_thread::yield();
        }
    }
    uint64_t one = 1;
    (void)!::write(ended, &one, sizeof one);
}

base::Result<Reader> Reader::open()
{
    return open(debugout::channelName());
}

base::Result<Reader> Reader::open(const std::string& name)
{
    if (name.empty() || name.size() > kMaxChannelName)
        return base::fail(ErrorCode::InvalidName);
    const std::string folder = channelFolder();
    const ChannelAddress address = channelAddressIn(folder, name);
    if (address.length == 0)
        return base::fail(ErrorCode::InvalidName);
    if (const ErrorCode prepared = prepareFolder(folder); prepared != ErrorCode::Success)
        return base::fail(prepared);
    auto lock = openLock(address.lockPath);
    if (!lock)
        return base::fail(lock.error());
    if (::flock(*lock, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(*lock);
        if (err != EWOULDBLOCK)
            return base::fail(base::errorFromErrno(err));
        // Another reader: one of ours is Busy; another user's (an administrator's) is not ours.
        struct stat holder {};
        if (::lstat(address.path.c_str(), &holder) == 0 && !rootOrSelf(holder.st_uid))
            return base::fail(ErrorCode::AccessDenied);
        return base::fail(ErrorCode::Busy);
    }
    // Holding the lock, the name is this reader's: a socket left by one that ended goes.
    if (::unlink(address.path.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        ::close(*lock);
        return base::fail(err == EACCES || err == EPERM ? ErrorCode::AccessDenied : base::errorFromErrno(err));
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int err = errno;
        ::close(*lock);
        return base::fail(base::errorFromErrno(err));
    }
    // Before the bind, so that no message can arrive without its sender's credentials.
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        const int err = errno;
        ::close(fd);
        ::close(*lock);
        return base::fail(err == EADDRINUSE ? ErrorCode::Busy : base::errorFromErrno(err));
    }
    // bind() made the file as the umask allows; every writer must be able to reach it.
    (void)::chmod(address.path.c_str(), kSocketMode);
    auto state = std::make_shared<ReaderState>(fd, name, *lock, address.path);
    state->queued = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    state->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->ended = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->queued < 0 || state->stop < 0 || state->ended < 0)
        return base::fail(base::errorFromErrno(errno));
    try {
        state->thread = std::thread([state] { state->receive(); });
    } catch (const std::system_error&) {
        return base::fail(ErrorCode::NotEnoughMemory);
    }
    return Reader(std::move(state));
}

Reader::Reader(std::shared_ptr<ReaderState> state) : m_state(std::move(state)) {}

Reader::Reader(Reader&& other) noexcept = default;

Reader& Reader::operator=(Reader&& other) noexcept
{
    if (this != &other) {
        Reader ending(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

Reader::~Reader()
{
    if (!m_state)
        return;
    uint64_t one = 1;
    (void)!::write(m_state->stop, &one, sizeof one);
    pollfd ended{m_state->ended, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&ended, 1, kReceiverJoinMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 1) {
        m_state->thread.join();
    } else {
        // It still holds the state; the socket, and with it the channel, go when it ends.
        m_state->thread.detach();
    }
}

int Reader::fd() const
{
    return m_state ? m_state->queued : -1;
}

const std::string& Reader::channelName() const
{
    static const std::string none;
    return m_state ? m_state->channelName : none;
}

uint64_t Reader::untrustedCount() const
{
    return m_state ? m_state->untrusted.load(std::memory_order_relaxed) : 0;
}

uint64_t Reader::overflowCount() const
{
    return m_state ? m_state->overflowed.load(std::memory_order_relaxed) : 0;
}

base::Status Reader::read(Message& message, uint32_t timeoutMs)
{
    if (!m_state)
        return base::fail(ErrorCode::InvalidHandle);
    ReaderState& state = *m_state;
    const int64_t startMs = base::steadyMs();
    auto remainingMs = [&]() -> uint32_t {
        if (timeoutMs == base::kInfinite)
            return base::kInfinite;
        const int64_t elapsed = base::steadyMs() - startMs;
        return elapsed >= static_cast<int64_t>(timeoutMs) ? 0 : static_cast<uint32_t>(timeoutMs - elapsed);
    };
    auto handOut = [&](Message& into) {
        uint64_t one = 0;
        (void)!::read(state.queued, &one, sizeof one);
        state.heldMessages.fetch_sub(1);
        state.heldBytes.fetch_sub(state.taken.front().text.size());
        into = std::move(state.taken.front());
        state.taken.pop_front();
    };
    unsigned drops = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> reading(state.readLock);
            if (!state.taken.empty()) {
                handOut(message);
                return {};
            }
            state.readersWaiting.fetch_add(1);
            std::unique_lock<std::mutex> guard(state.lock);
            state.readersWaiting.fetch_sub(1);
            if (state.notice) {
                state.notice = false;
                uint64_t one = 0;
                (void)!::read(state.queued, &one, sizeof one);
            }
            if (!state.queue.empty()) {
                state.taken.swap(state.queue);
                guard.unlock();
                handOut(message);
                return {};
            }
            // Nothing queued: what the socket holds now is next in line (the thread may not
            // have come to it yet).
            for (;;) {
                const ErrorCode result = state.receiveOne(message);
                if (result == ErrorCode::Success)
                    return {};
                if (result == ErrorCode::NoData) {
                    if (++drops % kDropsBetweenClockChecks == 0 && remainingMs() == 0)
                        return base::fail(ErrorCode::WaitTimeout);
                    continue;
                }
                if (result != ErrorCode::WaitTimeout)
                    return base::fail(result);
                break;
            }
        }

        const uint32_t remaining = remainingMs();
        if (remaining == 0)
            return base::fail(ErrorCode::WaitTimeout);
        // The thread takes in what arrives and counts it on `queued`; only were it gone (its
        // socket failed) would the socket itself be watched.
        pollfd ended{state.ended, POLLIN, 0};
        const bool receiving = ::poll(&ended, 1, 0) == 0;
        base::WaitResult waited =
            receiving ? base::waitOne(base::WaitItem::descriptor(state.queued), remaining)
                      : base::waitAny({base::WaitItem::descriptor(state.queued), base::WaitItem::descriptor(state.socket)},
                                      remaining);
        if (waited.timedOut())
            return base::fail(ErrorCode::WaitTimeout);
        if (waited.failed())
            return base::fail(waited.error);
    }
}

} // namespace platform::debugout
