#pragma once

// A waitable timer: set() arms it to become signalled after a delay, once or then every period;
// a manual-reset timer stays signalled until set again, an auto-reset one satisfies one wait per
// expiry. set() also clears the signalled state; cancel() stops it and leaves the state as it is.
//
// A completion routine given to set() is queued to the thread that called set() at each expiry
// (at most one queued at a time, as the system does) and runs during that thread's alertable
// wait; setting or cancelling the timer again withdraws one still queued. The timer runs on the
// clock current when it was set: a timerfd under the real clock, the clock's own schedule under
// a TestClock, where it expires when the test moves the clock past its due time.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/ApcQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/Event.h"

namespace platform::base {

class QLPC_EXPORT WaitableTimer final : public WaitableObject,
                                        public std::enable_shared_from_this<WaitableTimer> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Timer;
    using Routine = std::function<void()>;

    // See Event.h for names.
    static Result<std::shared_ptr<WaitableTimer>> create(ResetMode mode, std::string_view name = {});
    static Result<std::shared_ptr<WaitableTimer>> open(std::string_view name);
    ~WaitableTimer() override;

    // Due `dueInNs` (>= 0) from now on the current clock; then every `periodMs` if not 0.
    Status set(int64_t dueInNs, uint32_t periodMs = 0, Routine routine = {});
    void cancel();
    bool isSignalled() const;
    ResetMode mode() const { return m_mode; }

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_signal.fd(); }

protected:
    bool signalledForLocked(uint64_t waiter) const override;
    Acquired acquireLocked(uint64_t waiter) override;

private:
    friend class Clock;
    explicit WaitableTimer(ResetMode mode) : m_mode(mode) {}
    static Result<std::shared_ptr<WaitableTimer>> make(ResetMode mode);
    void expire(uint64_t generation);
    void runRoutine(uint64_t generation);
    void withdrawRoutineLocked();

    const ResetMode m_mode;
    // Serialises set() and cancel() with their clock calls; taken before stateLock().
    std::mutex m_armLock;
    // The rest is under stateLock().
    bool m_signalled = false;
    uint64_t m_generation = 0;
    Routine m_routine;
    std::shared_ptr<ApcQueue> m_routineTarget;
    bool m_routineQueued = false;
    uint64_t m_routineTicket = 0;
    std::shared_ptr<Clock> m_clock;
    SignalFd m_signal;
};

} // namespace platform::base
