#pragma once

// The clock every wait, sleep and waitable timer of the process goes through.
//
// The real clock is CLOCK_MONOTONIC: a timed wait hands its remaining time to ppoll() and a
// waitable timer is a timerfd. A clock that does not run in real time (the TestClock) instead
// gets told about each timed wait (a sleeper: its deadline and a descriptor to wake it by) and
// each armed timer, and wakes or fires them itself when it is moved on. A wait keeps using the
// clock it started with; a timer keeps the clock it was armed under.

#include <cstdint>
#include <memory>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::base {

class WaitableTimer;

constexpr int64_t kNsPerMs = 1'000'000;

// A timed wait in progress on a clock that does not run in real time: the clock writes to
// `wakeFd` (an eventfd) once `deadlineNs` is reached.
struct ClockSleeper {
    int64_t deadlineNs = 0;
    int wakeFd = -1;
};

class QLPC_EXPORT Clock {
public:
    virtual ~Clock();

    // Steady time since an arbitrary start; never goes back.
    virtual int64_t steadyNs() const = 0;
    int64_t steadyMs() const { return steadyNs() / kNsPerMs; }
    // The 32-bit millisecond tick of the system, wrapping after about 49.7 days.
    uint32_t tickCount() const { return static_cast<uint32_t>(steadyMs()); }

    // Sleeps for `ms` of this clock's time (not alertable).
    void sleep(uint32_t ms);

    // True when deadlines pass in real time, so waits may leave the timing to ppoll().
    virtual bool runsInRealTime() const = 0;

    // Used by the waits on a clock that does not run in real time.
    virtual void addSleeper(ClockSleeper& sleeper) = 0;
    virtual void removeSleeper(ClockSleeper& sleeper) = 0;

    // Used by WaitableTimer: arms (or re-arms) `timer` to expire at `dueNs` of this clock and
    // then every `periodNs` (0: once). `generation` is handed back when it expires.
    virtual Status scheduleTimer(const std::shared_ptr<WaitableTimer>& timer, int64_t dueNs,
                               int64_t periodNs, uint64_t generation) = 0;
    virtual void unscheduleTimer(WaitableTimer& timer) = 0;

protected:
    Clock() = default;
    // What a clock calls when a timer it holds comes due.
    static void fireTimer(WaitableTimer& timer, uint64_t generation);
};

// The clock in use; the real clock unless a test installed another.
QLPC_EXPORT std::shared_ptr<Clock> currentClock();
// Makes `clock` current (nullptr: the real clock) and returns the one it replaces.
QLPC_EXPORT std::shared_ptr<Clock> installClock(std::shared_ptr<Clock> clock);
QLPC_EXPORT std::shared_ptr<Clock> realClock();

// Shorthands for the current clock.
QLPC_EXPORT int64_t steadyNs();
QLPC_EXPORT int64_t steadyMs();
QLPC_EXPORT uint32_t tickCount();

} // namespace platform::base
