#pragma once

// The record of one asynchronous device request, as the system's OVERLAPPED is used with a
// device: optionally tied to an event (set when the request completes) and to a completion
// routine (run once on the completing thread; it must not block).
//
// Starting a request resets the record and its event; the record then stays pending until the
// request completes, exactly once, with an NTSTATUS, an Information value and the output bytes.
// Starting another request while one is pending fails with InvalidParameter. A record may be
// reused as soon as its request has completed, from its completion routine too. Destroying a
// record with a request still pending cancels the request; nothing it would have written then
// reaches the caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/base/Event.h"
#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/kernel/Status.h"

namespace platform::device {

namespace detail {
struct OverlappedState;
} // namespace detail

// What a completed request gives. `output` is valid during the routine only.
struct Completion {
    kernel::NtStatus status = kernel::STATUS_SUCCESS;
    uint64_t information = 0;
    std::span<const uint8_t> output;
};
using CompletionRoutine = std::function<void(const Completion&)>;

class QLPC_EXPORT Overlapped {
public:
    explicit Overlapped(std::shared_ptr<base::Event> event = nullptr, CompletionRoutine routine = {});
    ~Overlapped();
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    const std::shared_ptr<base::Event>& event() const { return m_event; }
    // Takes effect for the next request started.
    void setCompletionRoutine(CompletionRoutine routine);
    // The caller waits for the next request of this record on the record itself (wait(),
    // result()), so neither its event nor its routine needs another thread to read the answer:
    // they are set and run by whichever thread completes the request, the waiting caller's own
    // included. Without it a request whose record has an event or a routine is read by the
    // connection's reader. Takes effect for the next request started.
    void setWaitedOn(bool waitedOn);

    bool isPending() const;
    // STATUS_PENDING while pending; the completion's status afterwards.
    kernel::NtStatus ntStatus() const;
    // The Win32 error of ntStatus() (IoPending while pending).
    base::ErrorCode error() const;
    uint64_t information() const;
    // The output bytes of the completed request (none for an error). Valid until the next
    // request starts on this record.
    std::span<const uint8_t> output() const;

    // False when the record has no completion event of its own (no descriptor was spare): its
    // waits can then only look, and its requests are told complete by its event or routine.
    bool canWait() const;
    // Waits up to `timeoutMs` of the current clock (0 only looks, base::kInfinite for ever) and
    // gives true once the request has completed.
    bool wait(uint32_t timeoutMs) const;
    // GetOverlappedResult: the Information value, or the request's error. Still pending gives
    // IoIncomplete after a wait of 0 and WaitTimeout after a longer wait.
    base::Result<uint64_t> result(uint32_t timeoutMs = 0) const;

    // Used by the transports.
    const std::shared_ptr<detail::OverlappedState>& state() const { return m_state; }

private:
    std::shared_ptr<base::Event> m_event;
    std::shared_ptr<detail::OverlappedState> m_state;
};

} // namespace platform::device
