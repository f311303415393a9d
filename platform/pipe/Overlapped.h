#pragma once

// The record of one overlapped pipe operation, as the system's OVERLAPPED is used with pipes.
//
// Starting an operation resets the record (and its event, when it has one) and marks it pending;
// the operation ends exactly once, with a status and a byte count, and then sets the event (for
// the event-signalled forms) or queues the caller's completion routine to the thread that started
// it (the ...Ex forms: the routine runs in that thread's next alertable wait, never elsewhere).
// A record can carry one operation at a time: starting another while one is pending fails with
// InvalidParameter. Closing a pipe end, or cancelIo(), ends its pending operations with
// OperationAborted; their routines are still queued, as the system does.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/Event.h"
#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::pipe {

namespace detail {
struct OverlappedState;
struct OverlappedAccess;
} // namespace detail

// A completion routine: the operation's status (Success, MoreData, BrokenPipe, OperationAborted
// ...) and the bytes it moved.
using CompletionRoutine = std::function<void(base::ErrorCode status, uint32_t bytesTransferred)>;

class QLPC_EXPORT Overlapped {
public:
    explicit Overlapped(std::shared_ptr<base::Event> event = nullptr);
    ~Overlapped();
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    const std::shared_ptr<base::Event>& event() const { return m_event; }

    // False before the first operation and once the last one has ended.
    bool isPending() const;
    // IoPending while pending; the final status afterwards (Success before any operation).
    base::ErrorCode status() const;
    uint32_t bytesTransferred() const;

    // What GetOverlappedResult gives: the byte count, or the operation's error (a read cut short
    // is MoreData, its bytes in bytesTransferred()). Without `wait` a pending operation gives
    // IoIncomplete; with it the call blocks until the operation has ended.
    base::Result<uint32_t> result(bool wait = false) const;

private:
    friend struct detail::OverlappedAccess;

    std::shared_ptr<base::Event> m_event;
    std::shared_ptr<detail::OverlappedState> m_state;
};

} // namespace platform::pipe
