#pragma once

// The board's time line: actions due after a delay, run one at a time, never on the thread that
// scheduled them. Stepped, the test runs them (step(), runUntilIdle()) and the delays only order
// them; free-running, a board thread runs each when platform::base's clock reaches its time (a
// clock that does not run in real time is polled, so a test clock moves the board on too).
// Actions run without the scheduler's lock held and may schedule further actions. Free-running,
// another thread may run the actions already due in the board thread's stead (runDueHere()):
// they still run one at a time and in order.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/board/BoardConfig.h"

namespace sim::board {

class Scheduler {
public:
    explicit Scheduler(RunMode mode);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    RunMode mode() const { return m_mode; }

    // Free-running: starts and stops the board thread (stop waits for the action in progress).
    void start();
    void stop();

    void post(int64_t delayNs, std::function<void()> action);
    // Free-running: posts without waking the board thread, for a caller that runs the action
    // itself through runDueHere() (a board thread waiting for a later action runs it if it is
    // first to get there).
    void postQuietly(int64_t delayNs, std::function<void()> action);
    // Free-running: runs on the calling thread the actions due by now (at most `limit`), one at
    // a time with the board thread's; how many ran. Not from inside an action.
    size_t runDueHere(size_t limit = kDueHereLimit);

    // Stepped: runs the earliest action; false when there is none.
    bool step();
    // Stepped: runs actions until none is left (or `limit` ran); how many ran.
    size_t runUntilIdle(size_t limit = kDefaultStepLimit);
    size_t pending() const;

    // The time line's now: virtual when stepped, the clock's when free-running.
    int64_t now() const;

    static constexpr size_t kDefaultStepLimit = 100000;
    static constexpr size_t kDueHereLimit = 64;

private:
    using Key = std::pair<int64_t, uint64_t>; // due time, order of posting
    void run();
    void add(int64_t delayNs, std::function<void()> action);

    const RunMode m_mode;
    // Held by whichever thread runs an action (taken before m_lock).
    std::mutex m_runLock;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<Key, std::function<void()>> m_actions;
    uint64_t m_sequence = 0;
    int64_t m_virtualNow = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sim::board
