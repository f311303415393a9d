#pragma once

// Internal to the transports: the shared state behind an Overlapped record. The transport that
// carries a request holds the state until it completes the request, so a record may go away
// while its request is still in flight.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Result.h"
#include "platform/device/Overlapped.h"

namespace platform::device::detail {

struct OverlappedState {
    mutable std::mutex lock;
    std::condition_variable idle;
    // Cleared when a request starts, set once it has completed.
    bool finished = true;
    // Set from the start of a request until its completion has run its routine and set the
    // events: they must not be reset for a new request before the old completion set them.
    bool busy = false;
    uint64_t completingThread = 0;
    uint64_t generation = 0;
    kernel::NtStatus status = kernel::STATUS_SUCCESS;
    uint64_t information = 0;
    std::vector<uint8_t> output;
    // The buffer an in-process read or write works on directly.
    std::vector<uint8_t> buffer;
    std::shared_ptr<base::Event> event;
    std::shared_ptr<base::Event> done;
    CompletionRoutine routine;
    CompletionRoutine nextRoutine;
    // Overlapped::setWaitedOn: neither the event nor the routine asks for the reader.
    bool waitedOn = false;
    // Cancels the request in flight (set by the transport once it has one).
    std::function<void()> cancel;
    // Waits for the request in flight on the waiting thread itself, up to the milliseconds
    // given (set by a transport that can: the socket one reads the service's answers on the
    // caller's thread instead of waking it from its reader). It may return early; the caller
    // then waits for the record's events as usual.
    std::function<void(OverlappedState&, uint32_t)> waitHere;
};

// Starts a request on the record: its generation, or InvalidParameter while one is pending.
base::Result<uint64_t> beginRequest(OverlappedState& state);
// Sets how the request in flight of `generation` is cancelled; ignored once it completed.
void setCancel(OverlappedState& state, uint64_t generation, std::function<void()> cancel);
// Completes the request of `generation` (a stale generation is ignored).
void completeRequest(OverlappedState& state, uint64_t generation, kernel::NtStatus status, uint64_t information,
                     std::span<const uint8_t> output);
// Cancels the request in flight, if any.
void cancelRequest(OverlappedState& state);
// Sets the request in flight's waitHere; ignored once it completed.
void setWaitHere(OverlappedState& state, uint64_t generation, std::function<void(OverlappedState&, uint32_t)> wait);

} // namespace platform::device::detail
