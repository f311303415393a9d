/*
 * Keeps delayed actions in a map sorted by due time and posting order, and runs them from its
 * front. An action is moved out of the map under m_lock and called after that lock is released, so
 * it can post more work. In free-running mode the board thread and runDueHere() also share
 * m_runLock, which makes them take turns. In stepped mode time is virtual and advances only as
 * step() runs actions.
 */
#include "sim/board/Scheduler.h"

#include <algorithm>
#include <chrono>

#include "platform/base/Clock.h"

namespace sim::board {

namespace {
// How often the board thread looks at a clock that does not run in real time.
constexpr auto kTestClockPoll = std::chrono::microseconds(200);
} // namespace

Scheduler::Scheduler(RunMode mode) : m_mode(mode) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::start()
{
    if (m_mode != RunMode::FreeRunning)
        return;
    std::lock_guard guard(m_lock);
    // A second start is ignored while the thread exists. After stop() a new start works, and
    // actions still queued are kept.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void Scheduler::stop()
{
    std::thread thread;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        // The thread is moved out under the lock but joined after releasing it, because run()
        // needs m_lock to notice m_stopping and leave.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

int64_t Scheduler::now() const
{
    if (m_mode == RunMode::FreeRunning)
        return platform::base::steadyNs();
    std::lock_guard guard(m_lock);
    return m_virtualNow;
}

void Scheduler::add(int64_t delayNs, std::function<void()> action)
{
    const int64_t base = m_mode == RunMode::FreeRunning ? platform::base::steadyNs() : 0;
    std::lock_guard guard(m_lock);
    const int64_t origin = m_mode == RunMode::FreeRunning ? base : m_virtualNow;
    // Negative delays count as zero. At virtual time 500, a delay of -20 is due at 500 and runs
    // after earlier posts for 500, since its sequence number is higher.
    m_actions.emplace(Key{origin + std::max<int64_t>(delayNs, 0), m_sequence++}, std::move(action));
}

void Scheduler::post(int64_t delayNs, std::function<void()> action)
{
    add(delayNs, std::move(action));
    m_wake.notify_all();
}

void Scheduler::postQuietly(int64_t delayNs, std::function<void()> action)
{
    if (m_mode != RunMode::FreeRunning) {
        post(delayNs, std::move(action));
        return;
    }
    add(delayNs, std::move(action));
}

size_t Scheduler::runDueHere(size_t limit)
{
    if (m_mode != RunMode::FreeRunning)
        return 0;
    size_t ran = 0;
    // Held for the whole batch and taken before m_lock, as in run(). The mutex is not recursive,
    // so a call from inside an action would deadlock.
    std::lock_guard running(m_runLock);
    while (ran < limit) {
        std::function<void()> action;
        {
            std::lock_guard guard(m_lock);
            if (m_stopping || !m_thread.joinable() || m_actions.empty())
                break;
            auto first = m_actions.begin();
            if (first->first.first > platform::base::steadyNs())
                break;
            action = std::move(first->second);
            m_actions.erase(first);
        }
        action();
        ++ran;
    }
    return ran;
}

bool Scheduler::step()
{
    std::function<void()> action;
    {
        std::lock_guard guard(m_lock);
        if (m_actions.empty())
            return false;
        auto first = m_actions.begin();
        // Virtual time jumps to the due time: actions due at 100 and 900 see now() as 100 and then
        // 900, with no waiting between them.
        m_virtualNow = std::max(m_virtualNow, first->first.first);
        action = std::move(first->second);
        m_actions.erase(first);
    }
    action();
    return true;
}

size_t Scheduler::runUntilIdle(size_t limit)
{
    size_t ran = 0;
    while (ran < limit && step())
        ++ran;
    return ran;
}

size_t Scheduler::pending() const
{
    std::lock_guard guard(m_lock);
    return m_actions.size();
}

void Scheduler::run()
{
    const auto clock = platform::base::currentClock();
    std::unique_lock guard(m_lock);
    while (!m_stopping) {
        if (m_actions.empty()) {
            m_wake.wait(guard);
            continue;
        }
        auto first = m_actions.begin();
        const int64_t now = clock->steadyNs();
        // A wait may end early because of a new post, so the loop starts over and looks at the
        // front of the map again.
        if (first->first.first > now) {
            if (clock->runsInRealTime())
                m_wake.wait_for(guard, std::chrono::nanoseconds(first->first.first - now));
            else
                m_wake.wait_for(guard, kTestClockPoll);
            continue;
        }
        // Due: run it unless a caller of runDueHere() ran it (or runs it) meanwhile.
        guard.unlock();
        // m_lock had to be released to keep the lock order. Meanwhile the queue may have changed
        // or stop() may have been called, so both are checked again before anything is taken.
        std::unique_lock running(m_runLock);
        guard.lock();
        if (m_stopping)
            break;
        if (m_actions.empty() || m_actions.begin()->first.first > clock->steadyNs())
            continue;
        std::function<void()> action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        guard.unlock();
        action();
        // Destroys whatever the action captured before the next action can start, and without
        // m_lock held, so those destructors may use the scheduler.
        action = nullptr;
        running.unlock();
        guard.lock();
    }
}

} // namespace sim::board
