#include "platform/debugout/Reader.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>

#include "platform/base/Administrator.h"
#include "platform/base/Clock.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/SocketOwner.h"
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

bool rootOrSelf(uid_t uid)
{
    return uid == kRootUid || uid == ::geteuid();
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

} // namespace

base::Result<Reader> Reader::open()
{
    return open(debugout::channelName());
}

base::Result<Reader> Reader::open(const std::string& name)
{
    if (name.empty() || name.size() > kMaxChannelName)
        return base::fail(ErrorCode::InvalidName);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return base::fail(base::errorFromErrno(errno));
    // Before the bind, so that no message can arrive without its sender's credentials.
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        int err = errno;
        ::close(fd);
        return base::fail(base::errorFromErrno(err));
    }
    ChannelAddress address = channelAddress(name);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        int err = errno;
        ::close(fd);
        if (err != EADDRINUSE)
            return base::fail(base::errorFromErrno(err));
        std::optional<uid_t> owner = abstractNameOwner(name);
        if (owner && !rootOrSelf(*owner))
            return base::fail(ErrorCode::AccessDenied);
        return base::fail(ErrorCode::Busy);
    }
    return Reader(fd, name);
}

Reader::Reader(int fd, std::string channelName) : m_fd(fd), m_channelName(std::move(channelName)) {}

Reader::Reader(Reader&& other) noexcept
    : m_fd(other.m_fd), m_channelName(std::move(other.m_channelName)), m_untrusted(other.m_untrusted),
      m_trust(std::move(other.m_trust))
{
    other.m_fd = -1;
}

Reader& Reader::operator=(Reader&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_channelName = std::move(other.m_channelName);
        m_untrusted = other.m_untrusted;
        m_trust = std::move(other.m_trust);
        other.m_fd = -1;
    }
    return *this;
}

Reader::~Reader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ErrorCode Reader::receiveOne(Message& message)
{
    uint8_t buffer[kReceiveBufferSize];
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(ucred))];
    iovec io{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;

    ssize_t got = ::recvmsg(m_fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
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
    if (!trustedSender(m_trust, sender.uid)) {
        ++m_untrusted;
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

base::Status Reader::read(Message& message, uint32_t timeoutMs)
{
    if (m_fd < 0)
        return base::fail(ErrorCode::InvalidHandle);
    const int64_t startMs = base::steadyMs();
    auto remainingMs = [&]() -> uint32_t {
        if (timeoutMs == base::kInfinite)
            return base::kInfinite;
        const int64_t elapsed = base::steadyMs() - startMs;
        return elapsed >= static_cast<int64_t>(timeoutMs) ? 0 : static_cast<uint32_t>(timeoutMs - elapsed);
    };
    unsigned drops = 0;
    for (;;) {
        ErrorCode result = receiveOne(message);
        if (result == ErrorCode::Success)
            return {};
        if (result == ErrorCode::NoData) {
            if (++drops % kDropsBetweenClockChecks == 0 && remainingMs() == 0)
                return base::fail(ErrorCode::WaitTimeout);
            continue;
        }
        if (result != ErrorCode::WaitTimeout)
            return base::fail(result);

        const uint32_t remaining = remainingMs();
        if (remaining == 0)
            return base::fail(ErrorCode::WaitTimeout);
        base::WaitResult waited = base::waitOne(base::WaitItem::descriptor(m_fd), remaining);
        if (waited.timedOut())
            return base::fail(ErrorCode::WaitTimeout);
        if (waited.failed())
            return base::fail(waited.error);
    }
}

} // namespace platform::debugout
