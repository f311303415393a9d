#pragma once

// Internal to platform_pipe: how the pipe ends start and end an Overlapped's operation.

#include <condition_variable>
#include <mutex>

#include "platform/base/ApcQueue.h"
#include "platform/pipe/Overlapped.h"

namespace platform::pipe::detail {

// One operation's outcome; shared between the record and the pipe end that runs the operation,
// so either may go first.
struct OverlappedState {
    mutable std::mutex lock;
    mutable std::condition_variable ended;
    bool pending = true;
    base::ErrorCode status = base::ErrorCode::IoPending;
    uint32_t bytes = 0;
};

// Where an operation reports its end.
struct Completion {
    std::shared_ptr<OverlappedState> state;
    std::shared_ptr<base::Event> event;        // set at the end (event-signalled forms)
    CompletionRoutine routine;                 // queued at the end (Ex forms) ...
    std::shared_ptr<base::ApcQueue> queue;     // ... to the starting thread

    // Records the outcome, wakes result(wait) and sets the event or queues the routine.
    void finish(base::ErrorCode status, uint32_t bytes);
};

struct OverlappedAccess {
    // Resets the record for a new operation; InvalidParameter while one is pending.
    static base::Result<Completion> begin(Overlapped& overlapped, CompletionRoutine routine);
};

} // namespace platform::pipe::detail
