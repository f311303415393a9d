/*
 * Keeps each operation's outcome in a shared state with its own lock. begin() gives the record a
 * fresh pending state and returns a Completion that points to it; finish() writes the result there
 * and signals the end; the record's getters read it. A record that has not started anything has no
 * state and reads as Success with zero bytes.
 */
#include "platform/pipe/Overlapped.h"

#include "platform/pipe/OverlappedDetail.h"

namespace platform::pipe {

using base::ErrorCode;

Overlapped::Overlapped(std::shared_ptr<base::Event> event) : m_event(std::move(event)) {}

Overlapped::~Overlapped() = default;

bool Overlapped::isPending() const
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    return m_state->pending;
}

ErrorCode Overlapped::status() const
{
    if (!m_state)
        return ErrorCode::Success;
    std::lock_guard guard(m_state->lock);
    return m_state->status;
}

uint32_t Overlapped::bytesTransferred() const
{
    if (!m_state)
        return 0;
    std::lock_guard guard(m_state->lock);
    return m_state->bytes;
}

base::Result<uint32_t> Overlapped::result(bool wait) const
{
    if (!m_state)
        return uint32_t{0};
    std::unique_lock guard(m_state->lock);
    if (m_state->pending) {
        if (!wait)
            return base::fail(ErrorCode::IoIncomplete);
        m_state->ended.wait(guard, [&] { return !m_state->pending; });
    }
    if (m_state->status != ErrorCode::Success)
        return base::fail(m_state->status);
    return m_state->bytes;
}

namespace detail {

void Completion::finish(ErrorCode status, uint32_t bytes)
{
    {
        std::lock_guard guard(state->lock);
        // The first outcome stands: if a read has finished with Success, a later OperationAborted
        // for it changes nothing and signals nothing.
        if (!state->pending)
            return;
        state->pending = false;
        state->status = status;
        state->bytes = bytes;
    }
    state->ended.notify_all();
    if (routine) {
        // A thread that has ended has no alertable wait left to run it in: the routine is dropped.
        if (queue)
            queue->post([routine = routine, status, bytes] { routine(status, bytes); });
        return;
    }
    // Set after the outcome is stored, so a thread woken by the event finds the record no longer
    // pending.
    if (event)
        event->set();
}

base::Result<Completion> OverlappedAccess::begin(Overlapped& overlapped, CompletionRoutine routine)
{
    if (overlapped.isPending())
        return base::fail(ErrorCode::InvalidParameter);
    Completion completion;
    // A new state, not the old one reset, so a Completion left from an earlier operation cannot
    // touch this one.
    completion.state = std::make_shared<OverlappedState>();
    if (routine) {
        completion.routine = std::move(routine);
        // Taken now, on the starting thread, because finish() may run on another one.
        completion.queue = base::currentApcQueue();
        if (!completion.queue)
            return base::fail(ErrorCode::NoSystemResources);
    } else {
        completion.event = overlapped.m_event;
        if (completion.event)
            completion.event->reset();
    }
    // Assigned last, so a begin() that fails leaves the record with its previous outcome.
    overlapped.m_state = completion.state;
    return completion;
}

} // namespace detail

} // namespace platform::pipe
