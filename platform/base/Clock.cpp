/*
 * Holds the process-wide choice of clock and implements the real one on timerfd and epoll. Arming
 * a timer registers a timerfd under a numeric id; the service thread wakes on that id, looks it up
 * under m_lock, and fires the timer after releasing the lock, with the generation given at arming.
 * The free functions and waitClock() find the clock through a single ClockSlot, which
 * installClock() changes.
 */
#include "platform/base/Clock.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/SyncDetail.h"

#include "platform/base/Wait.h"
#include "platform/base/WaitableTimer.h"

namespace platform::base {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int kExpiryBatch = 16;
constexpr int kBlockForever = -1;

// Splits 1'500'000'000 ns into 1 s and 500'000'000 ns. A period of 0 gives a zero interval, which
// makes a timerfd expire once.
timespec toTimespec(int64_t ns)
{
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// CLOCK_MONOTONIC, with each armed waitable timer a timerfd. One service thread, started with
// the first timer, watches them all and fires those that expire; it lives as long as the process.
class RealClock final : public Clock {
public:
    int64_t steadyNs() const override
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
    }

    bool runsInRealTime() const override { return true; }
    void addSleeper(ClockSleeper&) override {}
    void removeSleeper(ClockSleeper&) override {}

    Status scheduleTimer(const std::shared_ptr<WaitableTimer>& timer, int64_t dueNs, int64_t periodNs,
                         uint64_t generation) override
    {
        std::lock_guard guard(m_lock);
        if (!startServiceLocked())
            return fail(ErrorCode::NoSystemResources);
        auto key = m_keys.find(timer.get());
        if (key == m_keys.end()) {
            const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (fd < 0)
                return fail(errorFromErrno(errno));
            // Ids are not reused, unlike descriptors and addresses, so an event already collected
            // for an unscheduled timer cannot match a newer entry.
            const uint64_t id = ++m_lastId;
            epoll_event watch{};
            watch.events = EPOLLIN;
            watch.data.u64 = id;
            if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &watch) != 0) {
                // Saved first because close() may overwrite errno.
                const int err = errno;
                ::close(fd);
                return fail(errorFromErrno(err));
            }
            m_armed.emplace(id, Armed{fd, timer, 0});
            key = m_keys.emplace(timer.get(), id).first;
        }
        Armed& armed = m_armed.at(key->second);
        // The entry was found by address alone, so the weak reference is renewed too; a later
        // timer at the same address would otherwise be left with an expired one.
        armed.timer = timer;
        armed.generation = generation;
        itimerspec when{};
        when.it_value = toTimespec(dueNs);
        when.it_interval = toTimespec(periodNs);
        // The due time is absolute on the clock steadyNs() reads, so one already past expires at
        // once. Setting the timerfd also discards expirations not yet read, so an unread expiry of
        // the earlier arming is not reported under the new generation.
        if (::timerfd_settime(armed.fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0)
            return fail(errorFromErrno(errno));
        return {};
    }

    // A firing that the service thread has already picked up can still reach the timer after this
    // returns, carrying its old generation.
    void unscheduleTimer(WaitableTimer& timer) override
    {
        std::lock_guard guard(m_lock);
        auto key = m_keys.find(&timer);
        if (key == m_keys.end())
            return;
        auto armed = m_armed.find(key->second);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, armed->second.fd, nullptr);
        ::close(armed->second.fd);
        m_armed.erase(armed);
        m_keys.erase(key);
    }

private:
    // The entry owns fd, but erasing it does not close the descriptor; that must be done first.
    // The weak reference lets the timer be destroyed while armed.
    struct Armed {
        int fd;
        std::weak_ptr<WaitableTimer> timer;
        uint64_t generation;
    };

    bool startServiceLocked()
    {
        // m_epoll doubles as the sign that the service runs. It goes back to -1 when the thread
        // cannot start, so the next arming tries again.
        if (m_epoll >= 0)
            return true;
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0)
            return false;
        try {
            std::thread(&RealClock::serve, this).detach();
        } catch (const std::system_error&) {
            ::close(m_epoll);
            m_epoll = -1;
            return false;
        }
        return true;
    }

    void serve()
    {
        std::array<epoll_event, kExpiryBatch> events{};
        for (;;) {
            // An interrupted wait returns -1, which skips the loop below and waits again.
            const int count = ::epoll_wait(m_epoll, events.data(), kExpiryBatch, kBlockForever);
            for (int i = 0; i < count; ++i) {
                std::shared_ptr<WaitableTimer> timer;
                uint64_t generation = 0;
                {
                    std::lock_guard guard(m_lock);
                    auto armed = m_armed.find(events[i].data.u64);
                    if (armed == m_armed.end())
                        continue;
                    uint64_t expirations = 0;
                    // Reading clears the readiness that would otherwise wake epoll_wait() again at
                    // once. The descriptor is non-blocking, so a timer re-armed since the event is
                    // skipped instead of stalling the thread with m_lock held. If 3 periods have
                    // passed, the count is 3 but the timer fires once.
                    if (::read(armed->second.fd, &expirations, sizeof expirations) !=
                            static_cast<ssize_t>(sizeof expirations) ||
                        expirations == 0)
                        continue;
                    timer = armed->second.timer.lock();
                    generation = armed->second.generation;
                }
                // Outside the lock: firing queues routines, and may drop the last reference.
                if (timer)
                    fireTimer(*timer, generation);
            }
        }
    }

    std::mutex m_lock;
    int m_epoll = -1;
    uint64_t m_lastId = 0;
    std::unordered_map<uint64_t, Armed> m_armed;
    std::unordered_map<WaitableTimer*, uint64_t> m_keys;
};

// The lock guards current. real is not reassigned after construction, so it can be read without
// the lock; it must stay declared before current, which is initialised from it.
struct ClockSlot {
    std::mutex lock;
    std::shared_ptr<Clock> real = std::make_shared<RealClock>();
    std::shared_ptr<Clock> current = real;
    // Whether `current` is `real`, for waits that look without the lock.
    std::atomic<bool> realInstalled{true};
};

ClockSlot& clockSlot()
{
    // Never destroyed: the timer service thread and late waits may still use the real clock.
    static ClockSlot* slot = new ClockSlot;
    return *slot;
}

} // namespace

Clock::~Clock() = default;

void Clock::fireTimer(WaitableTimer& timer, uint64_t generation)
{
    timer.expire(generation);
}

std::shared_ptr<Clock> currentClock()
{
    ClockSlot& slot = clockSlot();
    std::lock_guard guard(slot.lock);
    return slot.current;
}

std::shared_ptr<Clock> installClock(std::shared_ptr<Clock> clock)
{
    ClockSlot& slot = clockSlot();
    std::lock_guard guard(slot.lock);
    auto previous = std::move(slot.current);
    slot.current = clock ? std::move(clock) : slot.real;
    // This release pairs with the acquire in waitClock().
    slot.realInstalled.store(slot.current == slot.real, std::memory_order_release);
    return previous;
}

namespace detail {

// On the real clock this costs neither a lock nor a reference count, and holder is left untouched.
// For another clock, holder must outlive the use of the returned pointer, since installClock() may
// drop the slot's reference meanwhile.
Clock* waitClock(std::shared_ptr<Clock>& holder)
{
    ClockSlot& slot = clockSlot();
    if (slot.realInstalled.load(std::memory_order_acquire))
        return slot.real.get();
    std::lock_guard guard(slot.lock);
    holder = slot.current;
    return holder.get();
}

} // namespace detail

std::shared_ptr<Clock> realClock()
{
    ClockSlot& slot = clockSlot();
    std::lock_guard guard(slot.lock);
    return slot.real;
}

int64_t steadyNs()
{
    // The temporary shared_ptr keeps the clock alive for the call even if another is installed
    // meanwhile.
    return currentClock()->steadyNs();
}

int64_t steadyMs()
{
    return currentClock()->steadyMs();
}

uint32_t tickCount()
{
    return currentClock()->tickCount();
}

} // namespace platform::base
