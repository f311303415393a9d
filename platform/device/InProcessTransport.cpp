/*
 * Serves device requests by calling the I/O manager directly, with no socket between. The four
 * transfer calls all go through start(), which opens a new request on the caller's Overlapped
 * record, submits it and lets a completion callback finish the record. Opening, closing and
 * cancelling by thread pass straight to the manager, with its statuses turned into client errors
 * where it reports them. The record's state is shared with the callback, so it outlives the call
 * that started the request.
 */
#include "platform/device/InProcessTransport.h"

#include <algorithm>

#include "platform/device/DeviceError.h"
#include "platform/device/Frames.h"
#include "platform/device/OverlappedState.h"
#include "platform/kernel/IoManager.h"

namespace platform::device {

using base::ErrorCode;
using base::fail;
using namespace platform::kernel;

InProcessTransport::InProcessTransport(IoManager& io, Requestor requestor)
    : m_io(io), m_requestor(std::move(requestor))
{
}

InProcessTransport::~InProcessTransport() = default;

base::Result<DeviceHandle> InProcessTransport::open(std::string_view name)
{
    // The same names as over the socket, so that a program cannot come to rely on another form.
    auto leaf = dosDeviceLeaf(name);
    // Only the form of the name is checked; the manager is given the full name, not the leaf.
    if (!leaf.ok())
        return fail(leaf.error());
    Handle handle = kInvalidHandle;
    const NtStatus status = m_io.open(name, handle, m_requestor);
    if (!ntSuccess(status))
        return fail(errorFromNtStatus(status));
    return DeviceHandle(handle);
}

base::Status InProcessTransport::close(DeviceHandle handle)
{
    const NtStatus status = m_io.close(handle);
    if (!ntSuccess(status))
        return fail(errorFromNtStatus(status));
    return {};
}

// `code` is the control code for the ioctl kinds and the key for reads and writes. A failure
// returned here means the request was not accepted; the outcome of an accepted one, even a failed
// one, arrives through the record.
base::Status InProcessTransport::start(Kind kind, DeviceHandle handle, uint32_t code,
                                       std::span<const uint8_t> input, uint32_t length, Overlapped& overlapped)
{
    // These are the limits the frame encoder applies. Both early checks come before beginRequest,
    // so a refused call leaves the record as it was.
    if (input.size() > kMaxTransferBytes || length > kMaxTransferBytes)
        return fail(ErrorCode::InvalidParameter);
    if (!m_io.fileObject(handle))
        return fail(ErrorCode::InvalidHandle);
    std::shared_ptr<detail::OverlappedState> state = overlapped.state();
    auto generation = detail::beginRequest(*state);
    if (!generation.ok())
        return fail(generation.error());
    // From here on the record has a request under way, so each path must either complete it or
    // leave it to the callback. The generation number ties a completion to this request.
    const uint64_t request = generation.value();

    // A read hands back what the driver put in the buffer it worked on; the others the system
    // buffer's answer, which the I/O manager gives with the completion.
    const bool isRead = kind == Kind::Read;
    if (isRead)
        state->buffer.assign(length, 0);
    else if (kind == Kind::Write)
        state->buffer.assign(input.begin(), input.end());
    // The callback holds the state by shared pointer and uses nothing from `submitted`, since it
    // may run before the manager's call has returned.
    CompletionCallback completion = [state, request, isRead](const IoResult& result) {
        if (isRead && !ntError(result.status)) {
            // The driver's count is clamped to the buffer: for a 16-byte read reporting 20, the
            // span covers 16 bytes while the reported count is still passed on as 20. Warnings
            // such as STATUS_BUFFER_OVERFLOW take this path too, so partial data reaches the
            // caller.
            const size_t bytes = static_cast<size_t>(std::min<uint64_t>(result.information, state->buffer.size()));
            detail::completeRequest(*state, request, result.status, result.information,
                                    std::span<const uint8_t>(state->buffer.data(), bytes));
            return;
        }
        detail::completeRequest(*state, request, result.status, result.information, result.output);
    };

    // The submitting thread goes with the request, so that a later cancel by handle and thread can
    // find it.
    const uint64_t thread = currentThread();
    Submitted submitted;
    switch (kind) {
    case Kind::Ioctl: submitted = m_io.ioctl(handle, code, input, length, completion, thread); break;
    case Kind::InternalIoctl: submitted = m_io.internalIoctl(handle, code, input, length, completion, thread); break;
    case Kind::Read: submitted = m_io.read(handle, code, state->buffer, completion, thread); break;
    case Kind::Write: submitted = m_io.write(handle, code, state->buffer, completion, thread); break;
    }
    if (!submitted.request) {
        // The handle went away between the look-up and the submission.
        detail::completeRequest(*state, request, submitted.status, 0, {});
        return fail(errorFromNtStatus(submitted.status));
    }
    if (submitted.status != STATUS_PENDING && !submitted.request->completed()) {
        // A dispatch that gave a final status without completing: that status is the answer.
        detail::completeRequest(*state, request, submitted.status, 0, {});
        return {};
    }
    // The weak pointer keeps the cancel routine from prolonging the request's life; once the
    // request is gone, lock() gives null and cancelling does nothing.
    std::weak_ptr<Irp> irp = submitted.request;
    detail::setCancel(*state, request, [irp] {
        if (auto held = irp.lock())
            (void)cancelIrp(*held);
    });
    return {};
}

base::Status InProcessTransport::ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                       uint32_t outputLength, Overlapped& overlapped)
{
    return start(Kind::Ioctl, handle, code, input, outputLength, overlapped);
}

base::Status InProcessTransport::internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                               uint32_t outputLength, Overlapped& overlapped)
{
    return start(Kind::InternalIoctl, handle, code, input, outputLength, overlapped);
}

base::Status InProcessTransport::read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped)
{
    return start(Kind::Read, handle, key, {}, length, overlapped);
}

base::Status InProcessTransport::write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                                       Overlapped& overlapped)
{
    // Narrowing the size can't let an oversized write through, because start() tests the span's
    // full size as well: 2^32 + 16 bytes would give a length of 16 but still be refused.
    return start(Kind::Write, handle, key, bytes, static_cast<uint32_t>(bytes.size()), overlapped);
}

base::Status InProcessTransport::cancelThread(DeviceHandle handle, uint64_t thread)
{
    if (!m_io.fileObject(handle))
        return fail(ErrorCode::InvalidHandle);
    // Success tells only that the handle was found, not that any request was cancelled.
    m_io.cancel(handle, thread);
    return {};
}

} // namespace platform::device
