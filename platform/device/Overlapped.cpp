/*
 * Carries an asynchronous request from start to completion through one shared, mutex-guarded state
 * that the caller's record and the transport both hold. beginRequest arms the state and hands out
 * a generation number; setCancel, setWaitHere and completeRequest must present that number, so a
 * call that arrives late for an earlier request changes nothing. Completion stores the result,
 * runs the routine, sets the events and only then frees the record for other threads. Callbacks
 * are run with the lock released, because they may come back into the same state.
 */
#include "platform/device/Overlapped.h"

#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/device/DeviceError.h"
#include "platform/device/OverlappedState.h"
#include "platform/kernel/Irp.h"

namespace platform::device {

using base::ErrorCode;
using base::fail;
using namespace platform::kernel;

namespace detail {

base::Result<uint64_t> beginRequest(OverlappedState& state)
{
    std::unique_lock guard(state.lock);
    if (!state.finished)
        return fail(ErrorCode::InvalidParameter);
    // A completion routine that starts the next request on its own record finds its events
    // already set; any other thread waits for the previous routine to return.
    const uint64_t self = currentThreadTag();
    // The wait releases the lock, which lets completeRequest take it again to clear `busy`. The
    // thread running the routine is let through, since waiting here for its own routine to return
    // would never end.
    state.idle.wait(guard, [&] { return !state.busy || state.completingThread == self; });
    state.finished = false;
    state.busy = true;
    state.status = STATUS_PENDING;
    state.information = 0;
    state.output.clear();
    state.cancel = nullptr;
    state.waitHere = nullptr;
    // Copied rather than moved, so the same routine also serves later requests; a change made
    // while this request is pending leaves this copy alone.
    state.routine = state.nextRoutine;
    if (state.event)
        state.event->reset();
    if (state.done)
        state.done->reset();
    // The first request gets 1. If the record is then reused as 2, a late completeRequest for 1
    // fails the generation check and cannot finish the new request.
    return ++state.generation;
}

void setCancel(OverlappedState& state, uint64_t generation, std::function<void()> cancel)
{
    std::lock_guard guard(state.lock);
    if (state.generation == generation && !state.finished)
        state.cancel = std::move(cancel);
}

void setWaitHere(OverlappedState& state, uint64_t generation, std::function<void(OverlappedState&, uint32_t)> wait)
{
    std::lock_guard guard(state.lock);
    if (state.generation == generation && !state.finished)
        state.waitHere = std::move(wait);
}

void completeRequest(OverlappedState& state, uint64_t generation, NtStatus status, uint64_t information,
                     std::span<const uint8_t> output)
{
    CompletionRoutine routine;
    std::shared_ptr<base::Event> event;
    Completion completion;
    {
        std::lock_guard guard(state.lock);
        // Whichever completion comes first wins; a second one for the same generation finds
        // `finished` set and returns, so the routine runs at most once per request.
        if (state.generation != generation || state.finished)
            return;
        state.status = status;
        state.information = information;
        state.output.assign(output.begin(), output.end());
        state.cancel = nullptr;
        state.waitHere = nullptr;
        state.finished = true;
        state.completingThread = currentThreadTag();
        // Routine and event are taken out under the lock, because a routine that starts the next
        // request rewrites these fields while this call is still running.
        routine = std::move(state.routine);
        event = state.event;
        completion = {status, information, state.output};
    }
    // The routine runs before the events are set, so that a thread woken by the event finds
    // the routine's work done.
    if (routine)
        routine(completion);
    bool restarted = false;
    {
        std::lock_guard guard(state.lock);
        // While `busy` is set, beginRequest holds back threads other than the completing one, so a
        // changed generation comes from the routine's own restart. Setting the events then would
        // report the new request as complete.
        restarted = state.generation != generation;
    }
    // A routine that started the next request leaves the record to that one.
    if (!restarted) {
        if (event)
            event->set();
        if (state.done)
            state.done->set();
        std::lock_guard guard(state.lock);
        state.busy = false;
        state.completingThread = 0;
    }
    // Needed after a restart too: threads in settled() also leave when `finished` has become false
    // again.
    state.idle.notify_all();
}

void cancelRequest(OverlappedState& state)
{
    std::function<void()> cancel;
    {
        std::lock_guard guard(state.lock);
        if (state.finished)
            return;
        // Copied and called after unlocking, because cancelling may complete the request on this
        // very thread, and completeRequest takes the same non-recursive mutex. The request can
        // also complete between the copy and the call, so a cancel function must tolerate running
        // late.
        cancel = state.cancel;
    }
    if (cancel)
        cancel();
}

} // namespace detail

Overlapped::Overlapped(std::shared_ptr<base::Event> event, CompletionRoutine routine)
    : m_event(std::move(event)), m_state(std::make_shared<detail::OverlappedState>())
{
    m_state->event = m_event;
    m_state->nextRoutine = std::move(routine);
    // Manual reset keeps it set after a completion until beginRequest resets it, so it can release
    // more than one waiter.
    auto done = base::Event::create(base::ResetMode::Manual, true);
    // Without a descriptor to spare the record still works for routines and events; its own
    // waits can then only look.
    if (done.ok())
        m_state->done = std::move(done.value());
}

Overlapped::~Overlapped()
{
    detail::cancelRequest(*m_state);
}

void Overlapped::setCompletionRoutine(CompletionRoutine routine)
{
    std::lock_guard guard(m_state->lock);
    m_state->nextRoutine = std::move(routine);
}

void Overlapped::setWaitedOn(bool waitedOn)
{
    std::lock_guard guard(m_state->lock);
    m_state->waitedOn = waitedOn;
}

bool Overlapped::isPending() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->finished;
}

NtStatus Overlapped::ntStatus() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->status;
}

ErrorCode Overlapped::error() const
{
    return errorFromNtStatus(ntStatus());
}

uint64_t Overlapped::information() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->information;
}

std::span<const uint8_t> Overlapped::output() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->output;
}

namespace {

// Once a request has completed, its routine and events follow at once: waits for them, so that
// a caller that saw the request done also sees what its routine did.
bool settled(detail::OverlappedState& state)
{
    std::unique_lock guard(state.lock);
    if (!state.finished)
        return false;
    const uint64_t self = currentThreadTag();
    // A wait made from inside the routine returns at once instead of waiting for itself. The last
    // condition covers a restart by the routine: the request seen here did complete, even though
    // the record is pending again.
    state.idle.wait(guard, [&] { return !state.busy || state.completingThread == self || !state.finished; });
    return true;
}

} // namespace

bool Overlapped::canWait() const { return m_state->done != nullptr; }

bool Overlapped::wait(uint32_t timeoutMs) const
{
    if (settled(*m_state))
        return true;
    if (timeoutMs == 0 || !m_state->done)
        return false;
    std::function<void(detail::OverlappedState&, uint32_t)> here;
    {
        std::lock_guard guard(m_state->lock);
        // Copied under the lock and run without it, since reading the answer on this thread can
        // lead into completeRequest.
        if (!m_state->finished)
            here = m_state->waitHere;
    }
    if (here) {
        const auto clock = base::currentClock();
        const int64_t startNs = clock->steadyNs();
        here(*m_state, timeoutMs);
        if (settled(*m_state))
            return true;
        // Time already spent is taken off the remaining wait: with 500 ms given and 120 ms used,
        // 380 ms are left for the event. An infinite wait is left as it is, because subtracting
        // would turn it into a finite one.
        if (timeoutMs != base::kInfinite) {
            const int64_t spentMs = (clock->steadyNs() - startNs) / base::kNsPerMs;
            if (spentMs >= timeoutMs)
                return false;
            timeoutMs -= static_cast<uint32_t>(spentMs);
        }
    }
    (void)base::waitOne(*m_state->done, timeoutMs);
    // The outcome of the event wait is ignored; the `finished` flag decides, so a request that
    // completes right at the timeout still counts as done.
    return settled(*m_state);
}

base::Result<uint64_t> Overlapped::result(uint32_t timeoutMs) const
{
    // Only the timeout passed in picks the error: 0 gives IoIncomplete, any other value
    // WaitTimeout. The request's own failure is reported further down, from its status.
    if (!wait(timeoutMs))
        return fail(timeoutMs == 0 ? ErrorCode::IoIncomplete : ErrorCode::WaitTimeout);
    std::lock_guard guard(m_state->lock);
    const ErrorCode error = errorFromNtStatus(m_state->status);
    if (error != ErrorCode::Success)
        return fail(error);
    return m_state->information;
}

} // namespace platform::device
