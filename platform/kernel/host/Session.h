#pragma once

// The device protocol of one client connection, apart from the socket: the frames the client
// sent go in through handle(), the frames for the client come out through the send function.
// The session opens files for its peer's credentials, tracks the requests it submitted and the
// handles it opened, and on shutdown() cancels every request and closes every handle (the
// driver's cleanup, then its close) as a client process that dies must leave nothing behind.
//
// Completions arrive on the driver's threads; the session hands them through the post function
// to the thread that runs it (the device host's dispatcher of its device) and sends them from
// there, so a session is only ever used on that one thread. With a completion sender, the frame
// of a completion goes out from the thread that completed the request instead (a client waits
// for its answer on one thread hop less), and only the session's bookkeeping of it goes through
// the sender to the session's thread (which must run it before it hands the session the
// client's next frame).
//
// What one client may hold is bounded: an open beyond the handle limit, or a request beyond the
// limit of requests outstanding, is answered STATUS_INSUFFICIENT_RESOURCES.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/device/Frames.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"

namespace platform::kernel::host {

class QLPC_EXPORT Session : public std::enable_shared_from_this<Session> {
public:
    using Send = std::function<void(std::vector<uint8_t> frame)>;
    // May be called on any thread; the work must run later on the session's thread, never
    // inside the call.
    using Post = std::function<void(std::function<void()> work)>;
    // Called on the thread that completed a request: hands `bookkeeping` to the session's thread
    // (it may run whenever that thread next wakes, but before any work posted later), then sends
    // `frame`.
    using CompletionSender = std::function<void(std::function<void()> bookkeeping, std::vector<uint8_t> frame)>;

    // `device` is the DOS name ("Tovex-0") of the socket the peer connected to.
    Session(IoManager& io, std::string device, Requestor peer, bool privileged, Send send, Post post);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes one message of the client; false when it is malformed or breaks the protocol, and
    // the connection must be closed.
    bool handle(std::span<const uint8_t> message);
    // Set before the first message is handled.
    void setCompletionSender(CompletionSender sender) { m_completionSender = std::move(sender); }
    struct Limits {
        size_t handles = 16;
        size_t requests = 256;
    };
    // Set before the first message is handled.
    void setLimits(Limits limits) { m_limits = limits; }
    // Cancels every request and closes every handle of the session. Idempotent.
    void shutdown();

    const Requestor& peer() const { return m_peer; }
    // Readable from any thread. A request stops being pending once its answer is on its way.
    size_t pendingRequests() const { return m_outstanding->load(std::memory_order_relaxed); }
    size_t openHandles() const { return m_handleCount.load(std::memory_order_relaxed); }

private:
    struct Request {
        Handle handle = kInvalidHandle;
        std::shared_ptr<Irp> irp;
        // The buffer a read or write works on directly, kept until the completion.
        std::shared_ptr<std::vector<uint8_t>> buffer;
    };

    bool handleFrame(const device::Frame& frame);
    void open(const device::OpenFrame& frame);
    void submit(uint64_t request, Handle handle, std::function<Submitted(CompletionCallback)> start,
                std::shared_ptr<std::vector<uint8_t>> directBuffer, bool isRead);
    void close(Handle handle);
    void finish(uint64_t request, std::vector<uint8_t> frame);
    void sendFrame(const device::Frame& frame);
    void completeNow(uint64_t request, NtStatus status);
    bool owns(Handle handle) const { return m_handles.count(handle) != 0; }
    void counted();
    static void answerOnce(std::atomic<bool>& answered, std::atomic<size_t>& outstanding);

    IoManager& m_io;
    const std::string m_device;
    const Requestor m_peer;
    const bool m_privileged;
    Send m_send;
    Post m_post;
    CompletionSender m_completionSender;
    Limits m_limits;
    bool m_greeted = false;
    bool m_shutDown = false;
    std::set<Handle> m_handles;
    std::map<uint64_t, Request> m_requests;
    // Requests submitted and not answered; shared with their completions.
    std::shared_ptr<std::atomic<size_t>> m_outstanding = std::make_shared<std::atomic<size_t>>(0);
    std::atomic<size_t> m_handleCount{0};
};

} // namespace platform::kernel::host
