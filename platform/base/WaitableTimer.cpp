#include "platform/base/WaitableTimer.h"

#include "platform/base/SyncDetail.h"

namespace platform::base {

Result<std::shared_ptr<WaitableTimer>> WaitableTimer::make(ResetMode mode)
{
    std::shared_ptr<WaitableTimer> timer(new WaitableTimer(mode));
    if (auto opened = timer->m_signal.open(); !opened)
        return fail(opened.error());
    return timer;
}

Result<std::shared_ptr<WaitableTimer>> WaitableTimer::create(ResetMode mode, std::string_view name)
{
    return detail::createObject<WaitableTimer>(name, [&] { return make(mode); });
}

Result<std::shared_ptr<WaitableTimer>> WaitableTimer::open(std::string_view name)
{
    return detail::openObject<WaitableTimer>(name);
}

WaitableTimer::~WaitableTimer()
{
    // Nothing else can use the timer now; the clock only holds a weak reference.
    if (m_clock)
        m_clock->unscheduleTimer(*this);
}

Status WaitableTimer::set(int64_t dueInNs, uint32_t periodMs, Routine routine)
{
    if (dueInNs < 0)
        return detail::failWith(ErrorCode::InvalidParameter);
    std::shared_ptr<ApcQueue> target;
    if (routine) {
        target = currentApcQueue();
        if (!target)
            return detail::failWith(ErrorCode::NoSystemResources);
    }
    std::lock_guard arm(m_armLock);
    auto clock = currentClock();
    std::shared_ptr<Clock> previous;
    uint64_t generation = 0;
    {
        std::lock_guard guard(stateLock());
        generation = ++m_generation;
        m_signalled = false;
        m_signal.lower();
        withdrawRoutineLocked();
        m_routine = std::move(routine);
        m_routineTarget = std::move(target);
        previous = std::exchange(m_clock, clock);
    }
    if (previous && previous != clock)
        previous->unscheduleTimer(*this);
    const int64_t periodNs = int64_t{periodMs} * kNsPerMs;
    if (auto scheduled = clock->scheduleTimer(shared_from_this(), clock->steadyNs() + dueInNs, periodNs,
                                              generation);
        !scheduled) {
        std::lock_guard guard(stateLock());
        m_clock.reset();
        return detail::failWith(scheduled.error());
    }
    return {};
}

void WaitableTimer::cancel()
{
    std::lock_guard arm(m_armLock);
    std::shared_ptr<Clock> previous;
    Routine dropped;
    {
        std::lock_guard guard(stateLock());
        ++m_generation;
        withdrawRoutineLocked();
        dropped = std::move(m_routine);
        m_routineTarget.reset();
        previous = std::exchange(m_clock, nullptr);
    }
    if (previous)
        previous->unscheduleTimer(*this);
}

bool WaitableTimer::isSignalled() const
{
    std::lock_guard guard(stateLock());
    return m_signalled;
}

void WaitableTimer::expire(uint64_t generation)
{
    std::lock_guard guard(stateLock());
    if (generation != m_generation)
        return;
    m_signalled = true;
    m_signal.raise();
    if (m_routine && m_routineTarget && !m_routineQueued) {
        std::weak_ptr<WaitableTimer> self = weak_from_this();
        m_routineTicket = m_routineTarget->postWithdrawable([self, generation] {
            if (auto timer = self.lock())
                timer->runRoutine(generation);
        });
        m_routineQueued = m_routineTicket != 0;
    }
}

void WaitableTimer::withdrawRoutineLocked()
{
    if (m_routineQueued && m_routineTarget)
        m_routineTarget->withdraw(m_routineTicket);
    m_routineQueued = false;
}

void WaitableTimer::runRoutine(uint64_t generation)
{
    Routine routine;
    {
        std::lock_guard guard(stateLock());
        if (generation != m_generation || !m_routineQueued)
            return;
        m_routineQueued = false;
        routine = m_routine;
    }
    if (routine)
        routine();
}

bool WaitableTimer::signalledForLocked(uint64_t) const
{
    return m_signalled;
}

Acquired WaitableTimer::acquireLocked(uint64_t)
{
    if (m_mode == ResetMode::Auto) {
        m_signalled = false;
        m_signal.lower();
    }
    return Acquired::Yes;
}

} // namespace platform::base
