#include "platform/base/TestClock.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/base/WaitableTimer.h"

namespace platform::base {

namespace {
constexpr uint64_t kWakeValue = 1;
}

TestClock::TestClock(int64_t startNs) : m_now(startNs) {}

TestClock::~TestClock() = default;

int64_t TestClock::steadyNs() const
{
    std::lock_guard guard(m_lock);
    return m_now;
}

void TestClock::advance(int64_t ns)
{
    // Held until the lock is gone: dropping the last reference to a timer unschedules it here.
    std::vector<std::shared_ptr<WaitableTimer>> fired;
    std::lock_guard guard(m_lock);
    if (ns > 0)
        m_now += ns;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->dueNs > m_now) {
            ++it;
            continue;
        }
        // Fired under the lock, so whoever reads the new time also finds the timer signalled.
        if (auto timer = it->timer.lock()) {
            fireTimer(*timer, it->generation);
            fired.push_back(std::move(timer));
        }
        if (it->periodNs > 0) {
            const int64_t passed = (m_now - it->dueNs) / it->periodNs + 1;
            it->dueNs += passed * it->periodNs;
            ++it;
        } else {
            it = m_timers.erase(it);
        }
    }
    wakeDueSleepersLocked();
    m_changed.notify_all();
}

void TestClock::wakeDueSleepersLocked()
{
    for (ClockSleeper* sleeper : m_sleepers) {
        if (sleeper->deadlineNs <= m_now)
            (void)!::write(sleeper->wakeFd, &kWakeValue, sizeof kWakeValue);
    }
}

size_t TestClock::pendingSleepersLocked() const
{
    return static_cast<size_t>(std::count_if(m_sleepers.begin(), m_sleepers.end(),
                                             [this](const ClockSleeper* s) { return s->deadlineNs > m_now; }));
}

size_t TestClock::sleeperCount() const
{
    std::lock_guard guard(m_lock);
    return pendingSleepersLocked();
}

bool TestClock::waitForSleepers(size_t count, uint32_t realTimeoutMs)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                              [&] { return pendingSleepersLocked() >= count; });
}

bool TestClock::waitForSleeperAt(int64_t deadlineNs, uint32_t realTimeoutMs)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), [&] {
        return std::any_of(m_sleepers.begin(), m_sleepers.end(),
                           [&](const ClockSleeper* s) { return s->deadlineNs == deadlineNs; });
    });
}

void TestClock::addSleeper(ClockSleeper& sleeper)
{
    std::lock_guard guard(m_lock);
    m_sleepers.push_back(&sleeper);
    if (sleeper.deadlineNs <= m_now)
        (void)!::write(sleeper.wakeFd, &kWakeValue, sizeof kWakeValue);
    m_changed.notify_all();
}

void TestClock::removeSleeper(ClockSleeper& sleeper)
{
    std::lock_guard guard(m_lock);
    std::erase(m_sleepers, &sleeper);
    m_changed.notify_all();
}

Status TestClock::scheduleTimer(const std::shared_ptr<WaitableTimer>& timer, int64_t dueNs,
                                int64_t periodNs, uint64_t generation)
{
    {
        std::lock_guard guard(m_lock);
        std::erase_if(m_timers, [&](const Scheduled& s) { return s.key == timer.get(); });
        m_timers.push_back({timer.get(), timer, dueNs, periodNs, generation});
    }
    // Already due (a zero delay): expires now, as it would have on the real clock.
    advance(0);
    return {};
}

void TestClock::unscheduleTimer(WaitableTimer& timer)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_timers, [&](const Scheduled& s) { return s.key == &timer; });
}

} // namespace platform::base
