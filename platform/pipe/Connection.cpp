/*
 * Reads, peeks at and writes whole messages on one socket, which is closed with the object. A
 * message longer than the reader's buffer is handed out in pieces: its tail lands in m_spill,
 * moves to m_rest, and later reads drain that before they touch the socket again. Reading and
 * peeking share this state under m_readLock, while write and shutdown take no lock. Failures come
 * back in the outcome, with a vanished peer and an empty socket flagged separately.
 */
#include "platform/pipe/Connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::pipe::detail {

using base::ErrorCode;

namespace {

bool isPeerGoneErrno(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

} // namespace

Connection::~Connection() { ::close(m_fd); }

// Takes no lock on purpose: a blocked reader holds m_readLock. The shutdown wakes that reader,
// whose recvmsg then returns 0 and is reported as a broken pipe, while the descriptor stays open
// until destruction.
void Connection::shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

ReadOutcome Connection::read(std::span<uint8_t> buffer, Blocking blocking)
{
    std::lock_guard guard(m_readLock);
    return readLocked(buffer, blocking);
}

ReadOutcome Connection::tryRead(std::span<uint8_t> buffer)
{
    // A reader blocked in read keeps the lock while it waits, so waiting for the lock here could
    // block as long as that read does.
    std::unique_lock guard(m_readLock, std::try_to_lock);
    if (!guard.owns_lock()) {
        ReadOutcome busy;
        busy.wouldBlock = true;
        return busy;
    }
    return readLocked(buffer, Blocking::No);
}

// The caller must hold m_readLock. A 10-byte message read with a 4-byte buffer comes out as 4
// bytes with MoreData, 4 more with MoreData, then 2 without an error.
ReadOutcome Connection::readLocked(std::span<uint8_t> buffer, Blocking blocking)
{
    ReadOutcome outcome;
    if (m_restOffset < m_rest.size()) {
        size_t left = m_rest.size() - m_restOffset;
        size_t taken = std::min(left, buffer.size());
        if (taken)
            std::memcpy(buffer.data(), m_rest.data() + m_restOffset, taken);
        m_restOffset += taken;
        outcome.bytes = static_cast<uint32_t>(taken);
        if (m_restOffset < m_rest.size()) {
            outcome.error = ErrorCode::MoreData;
        } else {
            m_rest.clear();
            m_restOffset = 0;
        }
        return outcome;
    }

    if (m_spill.empty())
        m_spill.resize(kMaxMessageBytes);
    iovec parts[2] = {{buffer.data(), buffer.size()}, {m_spill.data(), m_spill.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    // MSG_TRUNC makes the call return the message's real length even when it exceeds both buffers.
    const int flags = MSG_TRUNC | (blocking == Blocking::No ? MSG_DONTWAIT : 0);
    ssize_t got;
    do {
        got = ::recvmsg(m_fd, &header, flags);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            outcome.wouldBlock = true;
        } else if (isPeerGoneErrno(errno)) {
            outcome.peerGone = true;
            outcome.error = ErrorCode::BrokenPipe;
        } else {
            outcome.error = base::errorFromErrno(errno);
        }
        return outcome;
    }
    // The layer never sends an empty message, so nothing received means the stream has ended.
    if (got == 0) {
        outcome.peerGone = true;
        outcome.error = ErrorCode::BrokenPipe;
        return outcome;
    }
    const size_t length = static_cast<size_t>(got);
    if (length <= buffer.size()) {
        outcome.bytes = static_cast<uint32_t>(length);
        return outcome;
    }
    // Writers are held to kMaxMessageBytes, so the spill holds all that did not fit; a foreign
    // writer's longer message is cut to what arrived.
    size_t spilled = std::min(length - buffer.size(), m_spill.size());
    m_rest.assign(m_spill.begin(), m_spill.begin() + static_cast<std::ptrdiff_t>(spilled));
    m_restOffset = 0;
    outcome.bytes = static_cast<uint32_t>(buffer.size());
    outcome.error = ErrorCode::MoreData;
    return outcome;
}

PeekOutcome Connection::peek(std::span<uint8_t> buffer)
{
    PeekOutcome outcome;
    // A reader blocked in read() has found nothing waiting yet, or is about to take it.
    std::unique_lock guard(m_readLock, std::try_to_lock);
    if (!guard.owns_lock())
        return outcome;
    const size_t rest = m_rest.size() - m_restOffset;
    int queued = 0;
    // A failure here costs only the count of queued bytes, so the peek goes on with 0.
    if (::ioctl(m_fd, FIONREAD, &queued) < 0)
        queued = 0;
    if (rest) {
        size_t copied = std::min(rest, buffer.size());
        if (copied)
            std::memcpy(buffer.data(), m_rest.data() + m_restOffset, copied);
        outcome.bytesRead = static_cast<uint32_t>(copied);
        outcome.messageBytesLeft = static_cast<uint32_t>(rest);
        outcome.bytesAvailable = static_cast<uint32_t>(rest + static_cast<size_t>(queued));
        return outcome;
    }
    ssize_t got;
    do {
        // MSG_PEEK leaves the message in place, and MSG_TRUNC gives its full length: 10 bytes seen
        // through a 4-byte buffer report bytesRead 4 and messageBytesLeft 10.
        got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return outcome; // nothing waiting
        if (isPeerGoneErrno(errno)) {
            outcome.peerGone = true;
            outcome.error = ErrorCode::BrokenPipe;
        } else {
            outcome.error = base::errorFromErrno(errno);
        }
        return outcome;
    }
    if (got == 0) {
        outcome.peerGone = true;
        outcome.error = ErrorCode::BrokenPipe;
        return outcome;
    }
    const size_t length = static_cast<size_t>(got);
    outcome.bytesRead = static_cast<uint32_t>(std::min(length, buffer.size()));
    outcome.messageBytesLeft = static_cast<uint32_t>(length);
    // queued was taken before the receive, so a message arriving in between may be missing from
    // it; the total is never less than this message.
    outcome.bytesAvailable = static_cast<uint32_t>(std::max(static_cast<size_t>(queued), length));
    return outcome;
}

WriteOutcome Connection::write(std::span<const uint8_t> message, Blocking blocking)
{
    WriteOutcome outcome;
    // MSG_NOSIGNAL turns a write to a vanished peer into EPIPE instead of a SIGPIPE that could end
    // the process. Callers must not pass an empty message, since a reader takes zero bytes for the
    // end of the stream.
    const int flags = MSG_NOSIGNAL | (blocking == Blocking::No ? MSG_DONTWAIT : 0);
    ssize_t sent;
    do {
        sent = ::send(m_fd, message.data(), message.size(), flags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            outcome.wouldBlock = true;
        } else if (isPeerGoneErrno(errno)) {
            outcome.peerGone = true;
            outcome.error = ErrorCode::BrokenPipe;
        } else {
            outcome.error = base::errorFromErrno(errno);
        }
        return outcome;
    }
    outcome.bytes = static_cast<uint32_t>(sent);
    return outcome;
}

} // namespace platform::pipe::detail
