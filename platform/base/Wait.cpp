#include "platform/base/Wait.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/base/ApcQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/SyncDetail.h"
#include "platform/base/Thread.h"

namespace platform::base {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// The objects, then the routine queue, then the clock's wake-up.
constexpr size_t kPollSlots = kMaximumWaitObjects + 2;
constexpr short kReadyAnyway = POLLHUP | POLLERR;

// Each thread's eventfd through which a clock that does not run in real time wakes its timed
// waits; made on first use and closed with the thread.
struct WakeFd {
    int fd = -1;
    ~WakeFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
thread_local WakeFd t_wakeFd;

int threadWakeFd()
{
    if (t_wakeFd.fd < 0)
        t_wakeFd.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return t_wakeFd.fd;
}

void drain(int fd)
{
    uint64_t value = 0;
    (void)!::read(fd, &value, sizeof value);
}

WaitResult signalledAt(size_t index)
{
    return WaitResult{WaitResult::Kind::Signalled, static_cast<uint32_t>(index), ErrorCode::Success};
}

WaitResult abandonedAt(size_t index)
{
    return WaitResult{WaitResult::Kind::Abandoned, static_cast<uint32_t>(index), ErrorCode::Success};
}

WaitResult timedOut()
{
    return WaitResult{WaitResult::Kind::TimedOut, 0, ErrorCode::Success};
}

WaitResult failed(ErrorCode code)
{
    setLastError(code);
    return WaitResult{WaitResult::Kind::Failed, 0, code};
}

class SleeperRegistration {
public:
    SleeperRegistration(Clock& clock, int64_t deadlineNs, int wakeFd) : m_clock(clock)
    {
        drain(wakeFd);
        m_sleeper.deadlineNs = deadlineNs;
        m_sleeper.wakeFd = wakeFd;
        m_clock.addSleeper(m_sleeper);
    }
    ~SleeperRegistration() { m_clock.removeSleeper(m_sleeper); }
    SleeperRegistration(const SleeperRegistration&) = delete;
    SleeperRegistration& operator=(const SleeperRegistration&) = delete;

private:
    Clock& m_clock;
    ClockSleeper m_sleeper;
};

// Takes every object at once or none: their locks are taken in address order, so two such
// waits on overlapping sets cannot deadlock.
// The first object in the caller's order that was abandoned is `abandoned`.
bool tryAcquireAll(std::span<const WaitItem> items, std::span<WaitableObject*> sorted, uint64_t self,
                   std::optional<size_t>& abandoned)
{
    for (WaitableObject* object : sorted)
        detail::WaitAccess::lock(*object).lock();
    const bool all = std::all_of(sorted.begin(), sorted.end(), [&](WaitableObject* object) {
        return detail::WaitAccess::signalledForLocked(*object, self);
    });
    if (all) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (detail::WaitAccess::acquireLocked(*items[i].object(), self) == Acquired::Abandoned && !abandoned)
                abandoned = i;
        }
    }
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        detail::WaitAccess::lock(**it).unlock();
    return all;
}

bool signalledFor(WaitableObject& object, uint64_t self)
{
    std::lock_guard guard(detail::WaitAccess::lock(object));
    return detail::WaitAccess::signalledForLocked(object, self);
}

bool descriptorReady(const pollfd& entry)
{
    return (entry.revents & (entry.events | kReadyAnyway)) != 0;
}

bool descriptorReadyNow(int fd, short events)
{
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, 0) > 0 && descriptorReady(entry);
}

WaitResult waitOn(Clock* clock, std::span<const WaitItem> items, uint32_t timeoutMs,
                  Alertable alertable, bool all)
{
    if (items.size() > kMaximumWaitObjects)
        return failed(ErrorCode::InvalidParameter);
    for (const WaitItem& item : items) {
        if (item.isNull() || (all && !item.object()))
            return failed(item.isNull() ? ErrorCode::InvalidHandle : ErrorCode::InvalidParameter);
    }
    std::array<WaitableObject*, kMaximumWaitObjects> sortedStorage{};
    std::span<WaitableObject*> sorted(sortedStorage.data(), all ? items.size() : 0);
    if (all) {
        std::transform(items.begin(), items.end(), sorted.begin(),
                       [](const WaitItem& item) { return item.object(); });
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return failed(ErrorCode::InvalidParameter);
    }

    const uint64_t self = currentThreadSerial();
    std::shared_ptr<ApcQueue> queue;
    if (alertable == Alertable::Yes) {
        queue = currentApcQueue();
        if (!queue)
            return failed(ErrorCode::NoSystemResources);
    }

    const bool timed = timeoutMs != kInfinite && timeoutMs != 0;
    std::shared_ptr<Clock> heldClock;
    if (timed && !clock) {
        heldClock = currentClock();
        clock = heldClock.get();
    }
    const int64_t deadlineNs = timed ? clock->steadyNs() + int64_t{timeoutMs} * kNsPerMs : 0;
    const bool realTime = timed && clock->runsInRealTime();
    int wakeFd = -1;
    std::optional<SleeperRegistration> sleeper;
    if (timed && !realTime) {
        wakeFd = threadWakeFd();
        if (wakeFd < 0)
            return failed(ErrorCode::NoSystemResources);
        sleeper.emplace(*clock, deadlineNs, wakeFd);
    }

    std::array<pollfd, kPollSlots> fds{};
    std::array<size_t, kMaximumWaitObjects> slotOf{};
    bool polled = false;
    for (;;) {
        // Read before the objects are looked at: a timer due with the deadline is then seen.
        const int64_t nowNs = timed ? clock->steadyNs() : 0;
        if (all) {
            std::optional<size_t> abandoned;
            if (tryAcquireAll(items, sorted, self, abandoned))
                return abandoned ? abandonedAt(*abandoned) : signalledAt(0);
        } else {
            for (size_t i = 0; i < items.size(); ++i) {
                const WaitItem& item = items[i];
                if (item.object()) {
                    const Acquired acquired = item.object()->tryAcquire();
                    if (acquired == Acquired::Yes)
                        return signalledAt(i);
                    if (acquired == Acquired::Abandoned)
                        return abandonedAt(i);
                    continue;
                }
                if (polled ? descriptorReady(fds[slotOf[i]]) : descriptorReadyNow(item.fd(), item.events()))
                    return signalledAt(i);
            }
        }
        if (queue && queue->runAll() > 0)
            return WaitResult{WaitResult::Kind::IoCompletion, 0, ErrorCode::Success};
        if (timeoutMs == 0)
            return timedOut();
        const int64_t remainingNs = deadlineNs - nowNs;
        if (timed && remainingNs <= 0)
            return timedOut();

        // Poll what could still change: for waitAll the objects that are not signalled yet, so
        // that one which stays signalled does not keep waking the wait. When all of them have
        // become signalled since the attempt above, there is nothing to wait for: try again.
        nfds_t count = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const WaitItem& item = items[i];
            if (all && signalledFor(*item.object(), self))
                continue;
            slotOf[i] = count;
            fds[count++] = pollfd{item.fd(), item.events(), 0};
        }
        if (all && count == 0)
            continue;
        if (queue)
            fds[count++] = pollfd{queue->pollFd(), POLLIN, 0};
        const nfds_t wakeSlot = count;
        if (wakeFd >= 0)
            fds[count++] = pollfd{wakeFd, POLLIN, 0};

        timespec limit{};
        if (realTime)
            limit = timespec{static_cast<time_t>(remainingNs / kNsPerSecond),
                             static_cast<long>(remainingNs % kNsPerSecond)};
        const int ready = ::ppoll(fds.data(), count, realTime ? &limit : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return failed(errorFromErrno(errno));
        }
        for (nfds_t slot = 0; slot < count; ++slot) {
            if (fds[slot].revents & POLLNVAL)
                return failed(ErrorCode::InvalidHandle);
        }
        if (wakeFd >= 0 && (fds[wakeSlot].revents & POLLIN))
            drain(wakeFd);
        polled = true;
    }
}

} // namespace

WaitResult waitOne(const WaitItem& item, uint32_t timeoutMs, Alertable alertable)
{
    return waitOn(nullptr, std::span<const WaitItem>(&item, 1), timeoutMs, alertable, false);
}

WaitResult waitAny(std::span<const WaitItem> items, uint32_t timeoutMs, Alertable alertable)
{
    return waitOn(nullptr, items, timeoutMs, alertable, false);
}

WaitResult waitAll(std::span<const WaitItem> items, uint32_t timeoutMs, Alertable alertable)
{
    if (items.empty())
        return failed(ErrorCode::InvalidParameter);
    return waitOn(nullptr, items, timeoutMs, alertable, true);
}

void Clock::sleep(uint32_t ms)
{
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    (void)waitOn(this, {}, ms, Alertable::No, false);
}

void sleep(uint32_t ms)
{
    currentClock()->sleep(ms);
}

bool sleepAlertable(uint32_t ms)
{
    const WaitResult result = waitOn(nullptr, {}, ms, Alertable::Yes, false);
    if (ms == 0 && !result.ioCompletion())
        ::sched_yield();
    return result.ioCompletion();
}

} // namespace platform::base
