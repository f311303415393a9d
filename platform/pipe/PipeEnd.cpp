/*
 * Runs message transfers for one end of a pipe, either at once on the calling thread or as queued
 * operations that a watch on the connection's descriptor finishes later. A transfer first gets the
 * connection from usableConnection, then tries the I/O, and passes errors through failureAfter,
 * which may move the end to Broken. What cannot finish at once waits in m_pending, and onReadable
 * or onWritable ends it in starting order within its kind. m_lock guards the state, the connection
 * pointer and the queue; it is not recursive, so it must be released before failureAfter is
 * called.
 */
#include "platform/pipe/PipeEnd.h"

#include <algorithm>

#include "platform/pipe/Connection.h"
#include "platform/pipe/IoService.h"
#include "platform/pipe/PendingIo.h"

namespace platform::pipe {

using base::ErrorCode;
using detail::Blocking;
using detail::Connection;
using detail::IoService;
using detail::PendingIo;

namespace {

// Keeps the returned error and the thread's last error the same. Where a callee has already gone
// through here, as usableConnection does, callers pass its error on with plain base::fail.
base::Failure failLast(ErrorCode code)
{
    base::setLastError(code);
    return base::fail(code);
}

// The status an event-signalled operation hands back when it ended as it started.
base::Status startedStatus(ErrorCode ended)
{
    if (ended == ErrorCode::Success)
        return {};
    return failLast(ended);
}

// MoreData means a part of a message did arrive, so it must not reach failureAfter, which handles
// failed transfers and may mark the end Broken.
bool isTransferError(ErrorCode code) { return code != ErrorCode::Success && code != ErrorCode::MoreData; }

} // namespace

PipeEnd::PipeEnd(bool canRead, bool canWrite, PipeState initial)
    : m_state(initial), m_canRead(canRead), m_canWrite(canWrite)
{
}

// Virtual dispatch no longer reaches a derived close() at this point; the qualified call says so.
// A derived class with its own cleanup has to do it in its own destructor.
PipeEnd::~PipeEnd() { PipeEnd::close(); }

PipeState PipeEnd::state() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

// A broken end still lets reads through, because messages may be queued in the connection; once
// those are gone, the connection's own error reaches the reader. Writes are refused at once.
ErrorCode PipeEnd::stateErrorLocked(bool forRead) const
{
    switch (m_state) {
    case PipeState::Listening: return ErrorCode::PipeListening;
    case PipeState::Connected: return ErrorCode::Success;
    case PipeState::Broken: return forRead ? ErrorCode::Success : ErrorCode::BrokenPipe;
    case PipeState::Disconnected: return ErrorCode::PipeNotConnected;
    case PipeState::Closed: break;
    }
    return ErrorCode::InvalidHandle;
}

// Hands out a shared reference, so a transfer can go on without m_lock while close() detaches the
// connection. Access is checked before state: reading a closed, write-only end gives AccessDenied,
// not InvalidHandle.
base::Result<std::shared_ptr<Connection>> PipeEnd::usableConnection(Direction direction)
{
    if ((direction == Direction::Read && !m_canRead) || (direction == Direction::Write && !m_canWrite))
        return failLast(ErrorCode::AccessDenied);
    std::lock_guard guard(m_lock);
    if (ErrorCode error = stateErrorLocked(direction == Direction::Read); error != ErrorCode::Success)
        return failLast(error);
    return m_connection;
}

// Picks the error to report after a transfer failed without m_lock held. If the end has dropped
// that connection meanwhile, the end's present state decides: a read cut off by close() reports
// InvalidHandle. If a new connection is already in place, the state would say Success, so
// PipeNotConnected is reported for the old one.
ErrorCode PipeEnd::failureAfter(const std::shared_ptr<Connection>& connection, bool peerGone, ErrorCode error)
{
    std::lock_guard guard(m_lock);
    if (m_connection != connection) {
        // This end was disconnected or closed under the operation.
        ErrorCode now = stateErrorLocked(false);
        return (now == ErrorCode::Success || now == ErrorCode::PipeListening) ? ErrorCode::PipeNotConnected
                                                                             : now;
    }
    // Only Connected may turn into Broken, so a state set by another thread is not overwritten.
    if (peerGone && m_state == PipeState::Connected)
        m_state = PipeState::Broken;
    return error;
}

// Matches by pointer, so only this operation leaves the queue. The done mark makes a late callback
// for it return without touching the completion again.
void PipeEnd::forgetLocked(const std::shared_ptr<PendingIo>& io)
{
    io->done = true;
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), io), m_pending.end());
}

void PipeEnd::detachConnectionLocked(ErrorCode status, std::shared_ptr<Connection>& connection,
                                     std::vector<uint64_t>& watches)
{
    connection = std::move(m_connection);
    m_connection.reset();
    for (auto& io : m_pending) {
        io->done = true;
        // Zero stands for no watch registered.
        if (io->watch)
            watches.push_back(io->watch);
        io->completion.finish(status, 0);
    }
    m_pending.clear();
}

// Takes the ids by list because they are gathered under m_lock and dropped after its release; the
// watch callbacks take that same lock.
void PipeEnd::dropWatches(const std::vector<uint64_t>& watches)
{
    for (uint64_t watch : watches)
        IoService::instance().unwatch(watch);
}

base::Result<uint32_t> PipeEnd::read(std::span<uint8_t> buffer)
{
    auto connection = usableConnection(Direction::Read);
    if (!connection)
        return base::fail(connection.error());
    // Waits without m_lock, so other threads can still write, cancel or close meanwhile.
    auto outcome = (*connection)->read(buffer, Blocking::Yes);
    if (outcome.error == ErrorCode::Success)
        return outcome.bytes;
    if (outcome.error == ErrorCode::MoreData)
        return failLast(ErrorCode::MoreData);
    return failLast(failureAfter(*connection, outcome.peerGone, outcome.error));
}

base::Result<uint32_t> PipeEnd::write(std::span<const uint8_t> message)
{
    if (message.size() > detail::kMaxMessageBytes)
        return failLast(ErrorCode::InvalidParameter);
    auto connection = usableConnection(Direction::Write);
    if (!connection)
        return base::fail(connection.error());
    bool queuedBehind;
    {
        std::lock_guard guard(m_lock);
        queuedBehind = std::any_of(m_pending.begin(), m_pending.end(),
                                   [](const auto& io) { return io->kind == PendingIo::Kind::Write; });
    }
    // The queue is checked before the empty-message shortcut, so even an empty write waits its
    // turn here. The local Overlapped stays valid because result(true) waits for the end before it
    // goes out of scope.
    if (queuedBehind) {
        // Overlapped writes are still waiting for room: this one goes out after them.
        Overlapped overlapped;
        if (auto started = startWrite(message, overlapped, {}); !started && started.error() != ErrorCode::IoPending)
            return base::fail(started.error());
        auto written = overlapped.result(true);
        if (!written)
            return failLast(written.error());
        return written;
    }
    // Comes after the state check, so an empty write on a broken or closed end still fails.
    if (message.empty())
        return uint32_t{0};
    auto outcome = (*connection)->write(message, Blocking::Yes);
    if (outcome.error == ErrorCode::Success)
        return outcome.bytes;
    return failLast(failureAfter(*connection, outcome.peerGone, outcome.error));
}

base::Status PipeEnd::read(std::span<uint8_t> buffer, Overlapped& overlapped)
{
    return startRead(buffer, overlapped, {});
}

base::Status PipeEnd::write(std::span<const uint8_t> message, Overlapped& overlapped)
{
    return startWrite(message, overlapped, {});
}

base::Status PipeEnd::readEx(std::span<uint8_t> buffer, Overlapped& overlapped, CompletionRoutine routine)
{
    if (!routine)
        return failLast(ErrorCode::InvalidParameter);
    return startRead(buffer, overlapped, std::move(routine));
}

base::Status PipeEnd::writeEx(std::span<const uint8_t> message, Overlapped& overlapped,
                              CompletionRoutine routine)
{
    if (!routine)
        return failLast(ErrorCode::InvalidParameter);
    return startWrite(message, overlapped, std::move(routine));
}

base::Status PipeEnd::startRead(std::span<uint8_t> buffer, Overlapped& overlapped, CompletionRoutine routine)
{
    // Noted now, since the routine is moved away below.
    const bool withRoutine = static_cast<bool>(routine);
    auto connection = usableConnection(Direction::Read);
    if (!connection)
        return base::fail(connection.error());
    auto completion = detail::OverlappedAccess::begin(overlapped, std::move(routine));
    if (!completion)
        return failLast(completion.error());

    auto io = std::make_shared<PendingIo>();
    io->kind = PendingIo::Kind::Read;
    io->connection = *connection;
    io->buffer = buffer;
    io->completion = std::move(completion).value();

    // One lock covers the queue check, the attempt and the queuing, so no other overlapped read
    // can slip in between and take a message out of turn.
    std::unique_lock guard(m_lock);
    const bool readsQueued = std::any_of(m_pending.begin(), m_pending.end(),
                                         [](const auto& p) { return p->kind == PendingIo::Kind::Read; });
    if (!readsQueued) {
        auto outcome = io->connection->tryRead(buffer);
        if (!outcome.wouldBlock) {
            guard.unlock();
            ErrorCode status = outcome.error;
            if (isTransferError(status))
                status = failureAfter(io->connection, outcome.peerGone, status);
            io->completion.finish(status, outcome.bytes);
            // With a routine, even a failed transfer returns success here: the failure went to the
            // completion, and returning it too would report it twice.
            return withRoutine ? base::Status{} : startedStatus(status);
        }
    }
    m_pending.push_back(io);
    // Registered with m_lock still held: a callback that fires at once on another thread waits in
    // onReadable until io->watch is stored, so cancelIo() and close() find the id.
    io->watch = IoService::instance().watch(io->connection->fd(), POLLIN,
                                            [this, io](short) { return onReadable(io); });
    guard.unlock();
    if (withRoutine)
        return {};
    return failLast(ErrorCode::IoPending);
}

// Returns true while the operation must go on waiting and false once it has ended.
bool PipeEnd::onReadable(const std::shared_ptr<PendingIo>& io)
{
    std::unique_lock guard(m_lock);
    // cancelIo() or a detach got here first and has already finished the completion.
    if (io->done)
        return false;
    // Reads end in the order they started.
    auto first = std::find_if(m_pending.begin(), m_pending.end(),
                              [](const auto& p) { return p->kind == PendingIo::Kind::Read; });
    if (first == m_pending.end() || *first != io)
        return true;
    auto outcome = io->connection->tryRead(io->buffer);
    if (outcome.wouldBlock)
        return true;
    // Leaves the queue before the lock is released, so a concurrent cancelIo() cannot finish the
    // same completion a second time.
    forgetLocked(io);
    guard.unlock();
    ErrorCode status = outcome.error;
    if (isTransferError(status))
        status = failureAfter(io->connection, outcome.peerGone, status);
    io->completion.finish(status, outcome.bytes);
    return false;
}

base::Status PipeEnd::startWrite(std::span<const uint8_t> message, Overlapped& overlapped,
                                 CompletionRoutine routine)
{
    const bool withRoutine = static_cast<bool>(routine);
    if (message.size() > detail::kMaxMessageBytes)
        return failLast(ErrorCode::InvalidParameter);
    auto connection = usableConnection(Direction::Write);
    if (!connection)
        return base::fail(connection.error());
    auto completion = detail::OverlappedAccess::begin(overlapped, std::move(routine));
    if (!completion)
        return failLast(completion.error());

    auto io = std::make_shared<PendingIo>();
    io->kind = PendingIo::Kind::Write;
    io->connection = *connection;
    io->completion = std::move(completion).value();

    std::unique_lock guard(m_lock);
    const bool writesQueued = std::any_of(m_pending.begin(), m_pending.end(),
                                          [](const auto& p) { return p->kind == PendingIo::Kind::Write; });
    if (!writesQueued) {
        detail::WriteOutcome outcome;
        // An empty message never reaches the connection; the outcome keeps its defaults.
        if (!message.empty())
            outcome = io->connection->write(message, Blocking::No);
        if (!outcome.wouldBlock) {
            guard.unlock();
            ErrorCode status = outcome.error;
            if (status != ErrorCode::Success)
                status = failureAfter(io->connection, outcome.peerGone, status);
            io->completion.finish(status, outcome.bytes);
            return withRoutine ? base::Status{} : startedStatus(status);
        }
    }
    // Only a write that has to wait is copied; onWritable sends from this copy. A waiting read, in
    // contrast, keeps pointing at the caller's buffer.
    io->message.assign(message.begin(), message.end());
    m_pending.push_back(io);
    io->watch = IoService::instance().watch(io->connection->fd(), POLLOUT,
                                            [this, io](short) { return onWritable(io); });
    guard.unlock();
    if (withRoutine)
        return {};
    return failLast(ErrorCode::IoPending);
}

bool PipeEnd::onWritable(const std::shared_ptr<PendingIo>& io)
{
    std::unique_lock guard(m_lock);
    if (io->done)
        return false;
    // With writes A and B queued, a callback for B keeps waiting until A has left the queue, even
    // if there is room.
    auto first = std::find_if(m_pending.begin(), m_pending.end(),
                              [](const auto& p) { return p->kind == PendingIo::Kind::Write; });
    if (first == m_pending.end() || *first != io)
        return true;
    detail::WriteOutcome outcome;
    if (!io->message.empty())
        outcome = io->connection->write(io->message, Blocking::No);
    if (outcome.wouldBlock)
        return true;
    forgetLocked(io);
    guard.unlock();
    ErrorCode status = outcome.error;
    if (status != ErrorCode::Success)
        status = failureAfter(io->connection, outcome.peerGone, status);
    io->completion.finish(status, outcome.bytes);
    return false;
}

base::Result<PeekInfo> PipeEnd::peek(std::span<uint8_t> buffer)
{
    auto connection = usableConnection(Direction::Read);
    if (!connection)
        return base::fail(connection.error());
    auto outcome = (*connection)->peek(buffer);
    // A failed peek can also be what first shows that the other end is gone, and then moves this
    // end to Broken.
    if (outcome.error != ErrorCode::Success)
        return failLast(failureAfter(*connection, outcome.peerGone, outcome.error));
    PeekInfo info;
    info.bytesRead = outcome.bytesRead;
    info.bytesAvailable = outcome.bytesAvailable;
    info.messageBytesLeft = outcome.messageBytesLeft;
    return info;
}

// Ends queued operations of all threads but keeps the connection and state, so new transfers can
// start afterwards. A plain read blocked in the connection is not in m_pending and goes on.
base::Status PipeEnd::cancelIo()
{
    std::vector<uint64_t> watches;
    {
        std::lock_guard guard(m_lock);
        if (m_state == PipeState::Closed)
            return failLast(ErrorCode::InvalidHandle);
        for (auto& io : m_pending) {
            io->done = true;
            if (io->watch)
                watches.push_back(io->watch);
            io->completion.finish(ErrorCode::OperationAborted, 0);
        }
        m_pending.clear();
    }
    dropWatches(watches);
    return {};
}

void PipeEnd::close()
{
    std::shared_ptr<Connection> connection;
    std::vector<uint64_t> watches;
    {
        std::lock_guard guard(m_lock);
        if (m_state == PipeState::Closed)
            return;
        detachConnectionLocked(ErrorCode::OperationAborted, connection, watches);
        // Set under the same lock as the detach and before shutdown(), so a blocked transfer that
        // returns with an error finds Closed and reports InvalidHandle.
        m_state = PipeState::Closed;
    }
    if (connection)
        connection->shutdown();
    dropWatches(watches);
}

} // namespace platform::pipe
