/*
 * Serves one client's connection to one device: decodes each message, checks it against what the
 * connection holds and passes it to the I/O manager. A hello must come first; after it, open()
 * adds to m_handles, and a request left pending stays in m_requests until finish() removes it.
 * Refusals are answered at once, while answers of started requests come back through m_post or
 * m_completionSender and reach the session by weak pointer, since it may be gone by then. A false
 * from handle() means the message was not acceptable or the session is already shut down.
 */
#include "platform/kernel/host/Session.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "platform/device/Transport.h"

namespace platform::kernel::host {

using namespace platform::device;

namespace {

constexpr const char* kDosDevicePrefix = "\\\\.\\";

bool sameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because strncasecmp looks at a.size() characters only:
    // "tovex-1" matches "Tovex-1", but "Tovex-1" must not match "Tovex-10".
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

Session::Session(IoManager& io, std::string device, Requestor peer, bool privileged, Send send, Post post)
    : m_io(io), m_device(std::move(device)), m_peer(std::move(peer)), m_privileged(privileged),
      m_send(std::move(send)), m_post(std::move(post))
{
}

Session::~Session()
{
    shutdown();
}

bool Session::handle(std::span<const uint8_t> message)
{
    if (m_shutDown)
        return false;
    auto frame = decodeFrame(message);
    if (!frame.ok() || !isClientFrame(frame.value()))
        return false;
    return handleFrame(frame.value());
}

bool Session::handleFrame(const Frame& frame)
{
    if (const auto* hello = std::get_if<HelloFrame>(&frame)) {
        // The greeting is accepted once and for exactly this protocol version; a second hello is
        // refused like a wrong version.
        if (m_greeted || hello->version != kProtocolVersion)
            return false;
        m_greeted = true;
        sendFrame(HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())});
        return true;
    }
    if (!m_greeted)
        return false;

    if (const auto* f = std::get_if<OpenFrame>(&frame)) {
        open(*f);
        return true;
    }
    if (const auto* f = std::get_if<IoctlFrame>(&frame)) {
        // A number still in use gets no completion frame, because the client would take it for the
        // answer to the earlier request. This test therefore comes before the checks below, which
        // do answer under that number.
        if (m_requests.count(f->request))
            return false;
        if (!owns(f->handle)) {
            completeNow(f->request, STATUS_INVALID_HANDLE);
            return true;
        }
        if (m_requests.size() >= m_limits.requests) {
            completeNow(f->request, STATUS_INSUFFICIENT_RESOURCES);
            return true;
        }
        // Internal device control is for the service's own components; a peer stands in for
        // one only when it holds the privilege.
        if (f->internal && !m_privileged) {
            completeNow(f->request, STATUS_ACCESS_DENIED);
            return true;
        }
        const IoctlFrame ioctl = *f;
        submit(
            f->request, f->handle,
            [this, ioctl](CompletionCallback done) {
                return ioctl.internal ? m_io.internalIoctl(ioctl.handle, ioctl.code, ioctl.input, ioctl.outputLength,
                                                           std::move(done), ioctl.thread)
                                      : m_io.ioctl(ioctl.handle, ioctl.code, ioctl.input, ioctl.outputLength,
                                                   std::move(done), ioctl.thread);
            },
            nullptr, false);
        return true;
    }
    if (const auto* f = std::get_if<ReadFrame>(&frame)) {
        if (m_requests.count(f->request))
            return false;
        if (!owns(f->handle)) {
            completeNow(f->request, STATUS_INVALID_HANDLE);
            return true;
        }
        if (m_requests.size() >= m_limits.requests) {
            completeNow(f->request, STATUS_INSUFFICIENT_RESOURCES);
            return true;
        }
        // Shared by the start function, the completion callback and the m_requests entry, so the
        // memory the driver fills outlives this call and even the session, for as long as the
        // callback exists.
        auto buffer = std::make_shared<std::vector<uint8_t>>(f->length);
        const ReadFrame read = *f;
        submit(
            f->request, f->handle,
            [this, read, buffer](CompletionCallback done) {
                return m_io.read(read.handle, read.key, *buffer, std::move(done), read.thread);
            },
            buffer, true);
        return true;
    }
    if (const auto* f = std::get_if<WriteFrame>(&frame)) {
        if (m_requests.count(f->request))
            return false;
        if (!owns(f->handle)) {
            completeNow(f->request, STATUS_INVALID_HANDLE);
            return true;
        }
        if (m_requests.size() >= m_limits.requests) {
            completeNow(f->request, STATUS_INSUFFICIENT_RESOURCES);
            return true;
        }
        auto buffer = std::make_shared<std::vector<uint8_t>>(f->bytes.begin(), f->bytes.end());
        const WriteFrame write = *f;
        submit(
            f->request, f->handle,
            [this, write, buffer](CompletionCallback done) {
                return m_io.write(write.handle, write.key, *buffer, std::move(done), write.thread);
            },
            buffer, false);
        return true;
    }
    if (const auto* f = std::get_if<CancelFrame>(&frame)) {
        // A request that already completed is not an error: the answers crossed.
        if (auto it = m_requests.find(f->request); it != m_requests.end() && it->second.irp)
            m_io.cancel(it->second.irp);
        return true;
    }
    if (const auto* f = std::get_if<CancelThreadFrame>(&frame)) {
        if (owns(f->handle))
            m_io.cancel(f->handle, f->thread);
        return true;
    }
    if (const auto* f = std::get_if<CloseFrame>(&frame)) {
        close(f->handle);
        return true;
    }
    return false;
}

void Session::open(const OpenFrame& frame)
{
    // The socket is the device's: a name for another unit is not found here.
    auto leaf = dosDeviceLeaf(frame.name);
    Handle handle = kInvalidHandle;
    NtStatus status = STATUS_OBJECT_NAME_NOT_FOUND;
    if (leaf.ok() && sameName(leaf.value(), m_device)) {
        // The path is built from m_device, not from the client's spelling. The limit is tested
        // before the open, so a connection already at its limit never reaches the driver's create.
        status = m_handles.size() >= m_limits.handles
                     ? STATUS_INSUFFICIENT_RESOURCES
                     : m_io.open(std::string(kDosDevicePrefix) + m_device, handle, m_peer);
    }
    if (ntSuccess(status))
        m_handles.insert(handle);
    else
        handle = kInvalidHandle;
    counted();
    sendFrame(OpenedFrame{frame.request, status, handle});
}

// Registers a request, runs `start` and settles the outcome. Either the I/O manager calls `done`,
// now or later and possibly on another thread, or the returned status is itself the answer and is
// sent from here. A read passes its buffer with isRead set, so that the answer's output is taken
// from that buffer instead of result.output.
void Session::submit(uint64_t request, Handle handle, std::function<Submitted(CompletionCallback)> start,
                     std::shared_ptr<std::vector<uint8_t>> directBuffer, bool isRead)
{
    // The session must be owned by a shared_ptr: otherwise this pointer is empty and no completion
    // would find its way back to finish().
    std::weak_ptr<Session> self = weak_from_this();
    Post post = m_post;
    CompletionSender sender = m_completionSender;
    // Both the callback and the code after start() may settle the request; this shared flag lets
    // only the first of them lower the outstanding count.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    CompletionCallback done = [self, post, sender, request, directBuffer, isRead, answered,
                               outstanding = m_outstanding](const IoResult& result) {
        CompletedFrame completed{request, result.status, result.information, result.output};
        if (isRead) {
            completed.output = {};
            if (!ntError(result.status)) {
                // The byte count reported is capped by the buffer: for a 512-byte read, an
                // information of 600 sends 512 bytes and one of 100 sends 100. The frame's
                // information field keeps the reported value.
                const size_t bytes =
                    static_cast<size_t>(std::min<uint64_t>(result.information, directBuffer->size()));
                completed.output = std::span<const uint8_t>(directBuffer->data(), bytes);
            }
        }
        auto bytes = encodeFrame(completed);
        std::vector<uint8_t> frame = bytes.ok() ? std::move(bytes.value()) : std::vector<uint8_t>{};
        if (sender) {
            // No longer pending once its answer is on its way, whenever the bookkeeping runs.
            answerOnce(*answered, *outstanding);
            // Forgotten first: a client that saw its answer finds the request gone.
            sender(
                [self, request] {
                    if (auto session = self.lock())
                        session->finish(request, {});
                },
                std::move(frame));
            return;
        }
        post([self, request, answered, outstanding, frame = std::move(frame)]() mutable {
            answerOnce(*answered, *outstanding);
            if (auto session = self.lock())
                session->finish(request, std::move(frame));
        });
    };
    // Entered before start(), since the driver may complete the request inside that call. Until
    // start() returns, the entry has no irp and the cancel paths skip it.
    m_requests[request] = Request{handle, nullptr, directBuffer};
    m_outstanding->fetch_add(1, std::memory_order_relaxed);
    counted();
    Submitted submitted = start(std::move(done));
    // Without a request object there is nothing to cancel later, so the entry is dropped before
    // the status goes out and the client may use the number again.
    if (!submitted.request) {
        answerOnce(*answered, *m_outstanding);
        m_requests.erase(request);
        counted();
        completeNow(request, submitted.status);
        return;
    }
    auto it = m_requests.find(request);
    if (submitted.status != STATUS_PENDING && !submitted.request->completed()) {
        // A dispatch that gave a final status without completing: that status is the answer.
        answerOnce(*answered, *m_outstanding);
        m_requests.erase(it);
        counted();
        completeNow(request, submitted.status);
        return;
    }
    it->second.irp = submitted.request;
}

void Session::answerOnce(std::atomic<bool>& answered, std::atomic<size_t>& outstanding)
{
    // exchange() returns the previous value, so only the first caller subtracts: with 3
    // outstanding, the first call leaves 2 and a second for the same request still leaves 2.
    // Relaxed order is enough because the flag and the count guard no other data.
    if (!answered.exchange(true, std::memory_order_relaxed))
        outstanding.fetch_sub(1, std::memory_order_relaxed);
}

void Session::counted()
{
    m_handleCount.store(m_handles.size(), std::memory_order_relaxed);
}

void Session::finish(uint64_t request, std::vector<uint8_t> frame)
{
    // The entry goes even when nothing is sent: the frame is empty when m_completionSender has
    // carried the answer itself, and after shutdown() answers are discarded.
    m_requests.erase(request);
    if (!m_shutDown && !frame.empty())
        m_send(std::move(frame));
}

void Session::close(Handle handle)
{
    if (!owns(handle)) {
        sendFrame(ClosedFrame{handle, STATUS_INVALID_HANDLE});
        return;
    }
    // Ownership ends before the I/O manager is called, so a later frame naming this handle is
    // answered STATUS_INVALID_HANDLE. Requests are cancelled before the handle closes; their
    // entries remain until finish() runs for them.
    m_handles.erase(handle);
    counted();
    for (auto& [request, entry] : m_requests)
        if (entry.handle == handle && entry.irp)
            m_io.cancel(entry.irp);
    const NtStatus status = m_io.close(handle);
    // After the completions the cleanup caused, which are on their way through the loop.
    auto bytes = encodeFrame(ClosedFrame{handle, status});
    std::weak_ptr<Session> self = weak_from_this();
    m_post([self, frame = std::move(bytes.value())]() mutable {
        if (auto session = self.lock(); session && !session->m_shutDown)
            session->m_send(std::move(frame));
    });
}

void Session::shutdown()
{
    if (m_shutDown)
        return;
    // Set first, so completions caused by the cancels and closes below send nothing, and a second
    // call, such as the destructor's after an explicit shutdown(), returns at once.
    m_shutDown = true;
    for (auto& [request, entry] : m_requests)
        if (entry.irp)
            m_io.cancel(entry.irp);
    // The set is emptied before the first close, so owns() no longer vouches for a handle that is
    // going away. The clear() is needed because a moved-from set has no guaranteed content.
    const std::set<Handle> handles = std::move(m_handles);
    m_handles.clear();
    counted();
    for (Handle handle : handles)
        (void)m_io.close(handle);
}

void Session::sendFrame(const Frame& frame)
{
    auto bytes = encodeFrame(frame);
    if (bytes.ok())
        m_send(std::move(bytes.value()));
}

void Session::completeNow(uint64_t request, NtStatus status)
{
    // Information 0 and no output: this path answers requests that were refused or never left
    // pending, so there is no data to report.
    sendFrame(CompletedFrame{request, status, 0, {}});
}

} // namespace platform::kernel::host
