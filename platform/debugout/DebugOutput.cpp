#include "platform/debugout/DebugOutput.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Trust.h"
#include "platform/registry/Key.h"

namespace platform::debugout {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kSendBudgetNs = kSendTimeoutMs * kNsPerMs;
// A holder of the channel's name that may not see the lines is looked at again this often.
constexpr int64_t kUntrustedRecheckNs = kNsPerSecond;
constexpr uid_t kRootUid = 0;
constexpr size_t kPasswordBufferBytes = 16 * 1024;
constexpr int kMaxGroupsOfReader = 1024;
constexpr size_t kMaxUtf8ContinuationBytes = 3;
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8ContinuationTag = 0x80;
constexpr uint8_t kUtf8LeadMask = 0xC0;

struct SinkState {
    CaptureSink sink;
    CaptureMode mode = CaptureMode::Instead;
};

int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

struct PathState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
};

// A datagram socket connected to the reader that holds the channel's name, with the verdict on
// that reader. Connected, it reaches that one socket only: once the reader closes, sends are
// refused, even if somebody else binds the name meanwhile. `channel` is the socket's path. Shared by every writing thread (a
// datagram send is atomic); closed when the last of them lets go.
struct Route {
    ~Route()
    {
        if (fd >= 0)
            ::close(fd);
    }
    std::string channel;
    int fd = -1;
    bool trusted = false;
    int64_t checkedNs = 0;
    // What the socket's path named when the route was made (looked at before the connect). A
    // route that found no reader is kept while the path names the same thing: a reader that comes
    // binds a new socket there, and the next line sees it with one lstat instead of a socket, a
    // connect and a close per line.
    PathState path;
};

PathState pathState(const std::string& path)
{
    PathState state;
    struct stat entry {};
    if (!path.empty() && ::lstat(path.c_str(), &entry) == 0) {
        state.present = true;
        state.device = entry.st_dev;
        state.inode = entry.st_ino;
        state.changed = entry.st_ctim;
    }
    return state;
}

// Whether the channel's path still names what it named when `route` found no reader there.
bool pathUnchanged(const Route& route)
{
    const PathState now = pathState(route.channel);
    const PathState& then = route.path;
    if (now.present != then.present)
        return false;
    return !now.present
           || (now.device == then.device && now.inode == then.inode && now.changed.tv_sec == then.changed.tv_sec
               && now.changed.tv_nsec == then.changed.tv_nsec);
}

// Leaked on purpose: writes may still come from other threads while the process's statics are
// being destroyed.
struct Globals {
    std::atomic<bool> hasSink{false};
    std::mutex sinkLock;
    std::shared_ptr<const SinkState> sink;
    // Held only to look up or replace the route, never across a send.
    std::mutex routeLock;
    std::shared_ptr<Route> route;
    std::atomic<uint64_t> droppedBehind{0};
};

Globals& globals()
{
    static Globals* instance = new Globals;
    return *instance;
}

std::optional<gid_t> traceGroup()
{
    auto key = registry::Key::open(registry::Hive::LocalMachine, kConfigurationKey, registry::Access::Read);
    if (!key)
        return std::nullopt;
    auto name = key->readString(kTraceGroupValue);
    if (!name || name->empty())
        return std::nullopt;
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(kPasswordBufferBytes);
    if (::getgrnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool userInGroup(uid_t uid, gid_t wanted)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kPasswordBufferBytes);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    std::vector<gid_t> groups(kMaxGroupsOfReader);
    int count = kMaxGroupsOfReader;
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        return found->pw_gid == wanted;
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

// Whether the socket at `address` is a reader this process may send to: it lies in a real
// folder no other user may write to, and it is owned by a user the lines may go to.
bool trustedSocket(const ChannelAddress& address)
{
    const size_t slash = address.path.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    struct stat folder {};
    struct stat socket {};
    if (::lstat(address.path.substr(0, slash).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || (folder.st_mode & S_IWOTH) != 0)
        return false;
    return ::lstat(address.path.c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode) && trustedReader(socket.st_uid);
}

std::shared_ptr<Route> makeRoute(const ChannelAddress& address)
{
    auto route = std::make_shared<Route>();
    route->channel = address.path;
    route->checkedNs = monotonicNs();
    route->path = pathState(address.path);
    if (address.length == 0)
        return route;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return route;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        ::close(fd); // no reader
        return route;
    }
    route->fd = fd;
    // Looked at after the connect: the socket connected to is the one the path names now (only
    // root and the administrators may replace it).
    route->trusted = trustedSocket(address);
    return route;
}

// The route to the channel's reader, made afresh when the channel changed, when `stale` (the
// one that was just refused) is still current, when there was no reader and the channel's path
// has changed since, or when an untrusted holder is due to be looked at again.
std::shared_ptr<Route> routeTo(const ChannelAddress& address, const Route* stale)
{
    Globals& g = globals();
    std::lock_guard guard(g.routeLock);
    const std::shared_ptr<Route>& current = g.route;
    bool usable = current && current.get() != stale && current->channel == address.path;
    if (usable && current->fd >= 0)
        usable = current->trusted || monotonicNs() - current->checkedNs < kUntrustedRecheckNs;
    else if (usable)
        usable = address.length != 0 && pathUnchanged(*current);
    if (!usable)
        g.route = makeRoute(address);
    return g.route;
}

enum class Sent : uint8_t { Done, Dropped, Refused };

// One datagram on the connected socket, waiting for room no longer than the budget.
Sent sendWithin(int fd, const std::vector<uint8_t>& frame)
{
    const int64_t deadlineNs = monotonicNs() + kSendBudgetNs;
    for (;;) {
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return Sent::Done;
        if (errno == EINTR)
            continue;
        if (errno == ECONNREFUSED || errno == ENOTCONN || errno == ECONNRESET)
            return Sent::Refused;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Sent::Dropped;
        const int64_t leftNs = deadlineNs - monotonicNs();
        if (leftNs <= 0)
            return Sent::Dropped;
        pollfd room{fd, POLLOUT, 0};
        const timespec wait{static_cast<time_t>(leftNs / kNsPerSecond), static_cast<long>(leftNs % kNsPerSecond)};
        (void)::ppoll(&room, 1, &wait, nullptr);
    }
}

// The channel's address, worked out again only when the variables that name it change: the
// lookup resolves a path, which is too dear for every line of a trace.
struct AddressCache {
    bool valid = false;
    bool channelSet = false;
    bool rootSet = false;
    bool runSet = false;
    std::string channelValue;
    std::string rootValue;
    std::string runValue;
    std::string name;
    ChannelAddress address;
};

bool sameValue(bool cachedSet, const std::string& cached, const char* now)
{
    return now ? (cachedSet && cached == now) : !cachedSet;
}

void refresh(AddressCache& cache, const char* channel, const char* root, const char* run)
{
    cache.channelSet = channel != nullptr;
    cache.channelValue = channel ? channel : "";
    cache.rootSet = root != nullptr;
    cache.rootValue = root ? root : "";
    cache.runSet = run != nullptr;
    cache.runValue = run ? run : "";
    cache.name = channelNameFor(channel, root);
    cache.address = channelAddress(cache.name);
    cache.valid = true;
}

// Set once the thread's cache is destroyed: a line written after that (from a destructor that runs
// at the thread's or the process's end) works its address out into the caller's `spare` instead.
thread_local bool t_cacheGone = false;

struct CacheHolder {
    AddressCache cache;
    ~CacheHolder() { t_cacheGone = true; }
};

const AddressCache& currentAddress(AddressCache& spare)
{
    const char* channel = std::getenv(kChannelVariable);
    const char* root = std::getenv(kSystemRootVariable);
    const char* run = std::getenv(kRunDirectoryVariable);
    if (t_cacheGone) {
        refresh(spare, channel, root, run);
        return spare;
    }
    thread_local CacheHolder holder;
    AddressCache& cache = holder.cache;
    if (cache.valid && sameValue(cache.channelSet, cache.channelValue, channel)
        && sameValue(cache.rootSet, cache.rootValue, root) && sameValue(cache.runSet, cache.runValue, run))
        return cache;
    refresh(cache, channel, root, run);
    return cache;
}

bool isContinuation(char c)
{
    return (static_cast<uint8_t>(c) & kUtf8ContinuationMask) == kUtf8ContinuationTag;
}

bool isSequenceLead(char c)
{
    return (static_cast<uint8_t>(c) & kUtf8LeadMask) == kUtf8LeadMask;
}

// How much of `rest` goes into the next message: all of it when it fits, else as much as fits
// without cutting a UTF-8 sequence (stray continuation bytes are cut at the limit).
size_t chunkLength(std::string_view rest)
{
    if (rest.size() <= kMaxTextBytes)
        return rest.size();
    size_t lead = kMaxTextBytes;
    for (size_t step = 0; step < kMaxUtf8ContinuationBytes && isContinuation(rest[lead]); ++step)
        --lead;
    if (lead == kMaxTextBytes)
        return kMaxTextBytes;
    return isSequenceLead(rest[lead]) ? lead : kMaxTextBytes;
}

void send(pid_t pid, std::string_view text)
{
    std::vector<uint8_t> frame = encodeFrame(static_cast<uint32_t>(pid), text);
    AddressCache spare;
    const AddressCache& channel = currentAddress(spare);
    // No reader, a reader that may not see the line, a reader that is behind past the budget: the
    // message is lost, which is what the channel promises. A refusal means the reader went:
    // whoever holds the name now gets one chance.
    const Route* refused = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<Route> route = routeTo(channel.address, refused);
        if (route->fd < 0 || !route->trusted)
            return;
        const Sent sent = sendWithin(route->fd, frame);
        if (sent == Sent::Dropped)
            globals().droppedBehind.fetch_add(1, std::memory_order_relaxed);
        if (sent != Sent::Refused)
            return;
        refused = route.get();
    }
}

void deliver(pid_t pid, std::string_view text, const SinkState* sink)
{
    if (sink) {
        sink->sink(pid, text);
        if (sink->mode == CaptureMode::Instead)
            return;
    }
    send(pid, text);
}

std::shared_ptr<const SinkState> currentSink()
{
    Globals& g = globals();
    if (!g.hasSink.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard guard(g.sinkLock);
    return g.sink;
}

void writeText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const pid_t pid = ::getpid();
    std::shared_ptr<const SinkState> sink = currentSink();
    do {
        size_t length = chunkLength(text);
        deliver(pid, text.substr(0, length), sink.get());
        text.remove_prefix(length);
    } while (!text.empty());
}

// Keeps the caller's errno whatever the write does underneath.
class ErrnoKeeper {
public:
    ErrnoKeeper() : m_saved(errno) {}
    ~ErrnoKeeper() { errno = m_saved; }

private:
    int m_saved;
};

} // namespace

uint64_t droppedBehindCount() noexcept
{
    return globals().droppedBehind.load(std::memory_order_relaxed);
}

void write(std::string_view text) noexcept
{
    ErrnoKeeper keeper;
    try {
        writeText(text);
    } catch (...) {
        // Out of memory, or a capture sink that threw: the line is lost, the writer goes on.
    }
}

void write(const char* text) noexcept
{
    if (text)
        write(std::string_view(text));
}

void writeWide(std::u16string_view text) noexcept
{
    ErrnoKeeper keeper;
    try {
        text = text.substr(0, text.find(u'\0'));
        writeText(base::utf16ToUtf8(text));
    } catch (...) {
    }
}

void writeWide(const char16_t* text) noexcept
{
    if (text)
        writeWide(std::u16string_view(text));
}

std::optional<gid_t> configuredTraceGroup()
{
    return traceGroup();
}

bool userIsGroupMember(uid_t uid, gid_t group)
{
    return userInGroup(uid, group);
}

std::optional<base::Identity> userIdentity(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kPasswordBufferBytes);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    base::Identity who;
    who.uid = uid;
    who.gid = found->pw_gid;
    std::vector<gid_t> groups(kMaxGroupsOfReader);
    int count = kMaxGroupsOfReader;
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
        groups.resize(static_cast<size_t>(count));
        who.groups = std::move(groups);
    }
    return who;
}

bool trustedReader(uid_t uid)
{
    if (uid == kRootUid || uid == ::geteuid())
        return true;
    const std::optional<gid_t> group = traceGroup();
    return group && userInGroup(uid, *group);
}

void setCaptureSink(CaptureSink sink, CaptureMode mode)
{
    Globals& g = globals();
    auto state = sink ? std::make_shared<SinkState>(SinkState{std::move(sink), mode}) : nullptr;
    std::lock_guard guard(g.sinkLock);
    g.sink = std::move(state);
    g.hasSink.store(g.sink != nullptr, std::memory_order_release);
}

void clearCaptureSink()
{
    setCaptureSink(nullptr);
}

} // namespace platform::debugout
