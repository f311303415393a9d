#pragma once

// A clock that only moves when a test moves it. Timed waits and sleeps on it block (in real
// time, without limit) until advance() takes the clock to their deadline; waitable timers set on
// it expire inside advance(), together with the step of time, so a wait whose time-out ends
// with a timer's due time finds the timer signalled; a periodic timer passed over several times
// expires once. waitForSleepers() lets a
// test hold back until the threads it drives are blocked in a timed wait, so that it can advance
// deterministically.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/base/Clock.h"

namespace platform::base {

class QLPC_EXPORT TestClock final : public Clock {
public:
    // An hour after start-up, so that tick counts are well above 0.
    static constexpr int64_t kDefaultStartNs = int64_t{3600} * 1000 * kNsPerMs;

    explicit TestClock(int64_t startNs = kDefaultStartNs);
    ~TestClock() override;

    int64_t steadyNs() const override;
    void advance(int64_t ns);
    void advanceMs(int64_t ms) { advance(ms * kNsPerMs); }

    // Timed waits whose deadline is still ahead.
    size_t sleeperCount() const;
    // Blocks until at least `count` such waits exist, or `realTimeoutMs` of real time passed
    // (false then; the limit is only there to make a broken test fail instead of hanging).
    bool waitForSleepers(size_t count, uint32_t realTimeoutMs = kDefaultRealTimeoutMs);
    // The same for one wait: blocks until a timed wait whose deadline is `deadlineNs` exists, so that
    // another thread's wait cannot stand in for the one the test drives.
    bool waitForSleeperAt(int64_t deadlineNs, uint32_t realTimeoutMs = kDefaultRealTimeoutMs);

    bool runsInRealTime() const override { return false; }
    void addSleeper(ClockSleeper& sleeper) override;
    void removeSleeper(ClockSleeper& sleeper) override;
    Status scheduleTimer(const std::shared_ptr<WaitableTimer>& timer, int64_t dueNs, int64_t periodNs,
                       uint64_t generation) override;
    void unscheduleTimer(WaitableTimer& timer) override;

    static constexpr uint32_t kDefaultRealTimeoutMs = 10'000;

private:
    struct Scheduled {
        WaitableTimer* key;
        std::weak_ptr<WaitableTimer> timer;
        int64_t dueNs;
        int64_t periodNs;
        uint64_t generation;
    };

    size_t pendingSleepersLocked() const;
    void wakeDueSleepersLocked();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int64_t m_now;
    std::vector<ClockSleeper*> m_sleepers;
    std::vector<Scheduled> m_timers;
};

} // namespace platform::base
