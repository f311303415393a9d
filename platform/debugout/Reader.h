#pragma once

// The one reader of the debug-output channel (the trace monitor's capture worker).
//
// Holding the channel is holding its lock file and socket in the channels' folder (see
// Channel.h): open() takes the lock and binds the name, so a second reader is refused (Busy), a
// user who may not open the lock (neither root nor an administrator) is refused AccessDenied,
// and a reader that ends, however it ends, frees the channel at once. A channel held by another
// user's reader (neither root nor this reader's user) is refused with AccessDenied too: that
// process is not a trace monitor of this user. Every message
// carries its sender's credentials, checked by the kernel; the reader keeps the messages of
// root, of its own user, of the members of the administrators' group (the system root's) and of
// the trace group ("TraceGroup", see DebugOutput.h), and of the users whose process is a running
// service's (its status record under the run root); it drops the rest, counting them
// (untrustedCount()), along with anything that is not one whole message. A sender's membership
// is looked up once and then again at most every kTrustRecheckMs.
//
// The socket's kernel queue is short (a few messages), and a writer drops a message it cannot
// hand over within its short wait; so a thread of the reader's own takes every message off the
// socket as it comes, into a queue in the process that read() serves in order. That queue is
// bounded (kMaxQueuedMessages, kMaxQueuedBytes); what arrives past the bound is dropped and
// counted (overflowCount()).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/base/Wait.h"

namespace platform::debugout {

constexpr int64_t kTrustRecheckMs = 5000;
// The bounds of the messages kept for read(), far above any burst of the system's writers.
constexpr size_t kMaxQueuedMessages = 65536;
constexpr size_t kMaxQueuedBytes = size_t(32) << 20;
// How long the end of a reader waits for its receiving thread (real time).
constexpr int kReceiverJoinMs = 5000;

// What the reader last found about a sender that is neither root nor its own user.
struct SenderTrust {
    bool trusted = false;
    int64_t checkedMs = 0;
};

struct ReaderState;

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

    // Readable (POLLIN) while a kept message waits for read() (an eventfd counting them), and
    // after messages were dropped as untrusted until read() is next called (which may then
    // find nothing: poll and read again); -1 for a reader moved from.
    int fd() const;
    const std::string& channelName() const;

    // The next kept message. Waits up to `timeoutMs` of the current clock (0: only looks,
    // base::kInfinite: no limit); WaitTimeout when none came.
    base::Status read(Message& message, uint32_t timeoutMs = 0);

    // The messages dropped so far because their sender was not trusted.
    uint64_t untrustedCount() const;
    // The kept messages dropped so far because the queue for read() was full.
    uint64_t overflowCount() const;

private:
    explicit Reader(std::shared_ptr<ReaderState> state);

    // Shared with the receiving thread, which may outlive the reader only when it did not end
    // within kReceiverJoinMs.
    std::shared_ptr<ReaderState> m_state;
};

} // namespace platform::debugout
