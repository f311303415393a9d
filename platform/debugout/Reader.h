#pragma once

// The one reader of the debug-output channel (the trace monitor's capture worker).
//
// Holding the channel is holding its abstract name: open() binds it, so a second reader is
// refused (Busy) and a reader that ends, however it ends, frees the channel at once. A name
// held by a process of another user (neither root nor this reader's user) is refused with
// AccessDenied instead: that process is not a trace monitor of this system. Every message
// carries its sender's credentials, checked by the kernel; the reader keeps the messages of
// root, of its own user, of the members of the administrators' group (the system root's) and of
// the trace group ("TraceGroup", see DebugOutput.h), and of the users whose process is a running
// service's (its status record under the run root); it drops the rest, counting them
// (untrustedCount()), along with anything that is not one whole message. A sender's membership
// is looked up once and then again at most every kTrustRecheckMs.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/base/Wait.h"

namespace platform::debugout {

constexpr int64_t kTrustRecheckMs = 5000;

// What the reader last found about a sender that is neither root nor its own user.
struct SenderTrust {
    bool trusted = false;
    int64_t checkedMs = 0;
};

struct Message {
    pid_t pid = 0;  // of the writer, as the kernel saw it send
    uid_t uid = 0;  // of the writer
    std::string text;
};

class QLPC_EXPORT Reader {
public:
    // The channel of the environment as it is now (see Channel.h).
    static base::Result<Reader> open();
    static base::Result<Reader> open(const std::string& channelName);

    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Readable (POLLIN) while a message may be waiting; a message that is then dropped leaves
    // read() with nothing, so poll and read again.
    int fd() const { return m_fd; }
    const std::string& channelName() const { return m_channelName; }

    // The next kept message. Waits up to `timeoutMs` of the current clock (0: only looks,
    // base::kInfinite: no limit); WaitTimeout when none came.
    base::Status read(Message& message, uint32_t timeoutMs = 0);

    // The messages dropped so far because their sender was not trusted.
    uint64_t untrustedCount() const { return m_untrusted; }

private:
    Reader(int fd, std::string channelName);
    // One datagram off the socket: Success with a kept message, NoData for one dropped,
    // WaitTimeout when the socket is empty.
    base::ErrorCode receiveOne(Message& message);

    int m_fd = -1;
    std::string m_channelName;
    uint64_t m_untrusted = 0;
    std::unordered_map<uid_t, SenderTrust> m_trust;
};

} // namespace platform::debugout
