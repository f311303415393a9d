#include "platform/debugout/DebugOutput.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Utf.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/Frame.h"

namespace platform::debugout {

namespace {

constexpr int kUsPerMs = 1000;
constexpr size_t kMaxUtf8ContinuationBytes = 3;
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8ContinuationTag = 0x80;
constexpr uint8_t kUtf8LeadMask = 0xC0;

struct SinkState {
    CaptureSink sink;
    CaptureMode mode = CaptureMode::Instead;
};

// Leaked on purpose: writes may still come from other threads while the process's statics are
// being destroyed.
struct Globals {
    std::atomic<int> socketFd{-1};
    std::atomic<bool> hasSink{false};
    std::mutex sinkLock;
    std::shared_ptr<const SinkState> sink;
};

Globals& globals()
{
    static Globals* instance = new Globals;
    return *instance;
}

// One unbound datagram socket per process, shared by every thread (a datagram send is atomic).
// Its send time-out bounds how long a reader that does not keep up can hold a writer back.
int senderSocket()
{
    Globals& g = globals();
    int fd = g.socketFd.load(std::memory_order_acquire);
    if (fd >= 0)
        return fd;
    int created = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created < 0)
        return -1;
    timeval timeout{};
    timeout.tv_usec = kSendTimeoutMs * kUsPerMs;
    ::setsockopt(created, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int expected = -1;
    if (!g.socketFd.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
        ::close(created);
        return expected;
    }
    return created;
}

// The channel's address, worked out again only when the variables that name it change: the
// lookup resolves a path, which is too dear for every line of a trace.
struct AddressCache {
    bool valid = false;
    bool channelSet = false;
    bool rootSet = false;
    std::string channelValue;
    std::string rootValue;
    ChannelAddress address;
};

bool sameValue(bool cachedSet, const std::string& cached, const char* now)
{
    return now ? (cachedSet && cached == now) : !cachedSet;
}

const ChannelAddress& currentAddress()
{
    thread_local AddressCache cache;
    const char* channel = std::getenv(kChannelVariable);
    const char* root = std::getenv(kSystemRootVariable);
    if (cache.valid && sameValue(cache.channelSet, cache.channelValue, channel)
        && sameValue(cache.rootSet, cache.rootValue, root))
        return cache.address;
    cache.channelSet = channel != nullptr;
    cache.channelValue = channel ? channel : "";
    cache.rootSet = root != nullptr;
    cache.rootValue = root ? root : "";
    cache.address = channelAddress(channelNameFor(channel, root));
    cache.valid = true;
    return cache.address;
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
    int fd = senderSocket();
    if (fd < 0)
        return;
    std::vector<uint8_t> frame = encodeFrame(static_cast<uint32_t>(pid), text);
    const ChannelAddress& address = currentAddress();
    // No reader (ECONNREFUSED), a reader that is behind (EAGAIN after the time-out): the message
    // is lost, which is what the channel promises.
    (void)::sendto(fd, frame.data(), frame.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&address.address), address.length);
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
