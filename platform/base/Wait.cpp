#include "platform/base/Wait.h"

#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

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

// The descriptors of a thread's waits on objects alone stay registered in an epoll set of the
// thread's own from one wait to the next. A thread mostly waits on the same few objects again and
// again (a channel thread on its six, five times a second); handing each descriptor to the kernel
// at every poll and taking it back after is most of what an idle wait costs. Objects are known by
// their serial, never reused, so a later object that got a gone one's descriptor number is never
// taken for it; borrowed descriptors (which may be closed and reused under the object) and the
// waits of a clock that does not run in real time are polled as before.
struct KeptSet {
    struct Entry {
        uint64_t serial;
        int fd;
    };
    int epollFd = -1;
    std::vector<Entry> entries;

    void reset()
    {
        if (epollFd >= 0)
            ::close(epollFd);
        epollFd = -1;
        entries.clear();
    }
    ~KeptSet();
};
thread_local KeptSet t_kept;
// Set once the thread's set is destroyed (waits in other thread-local destructors poll instead).
thread_local bool t_keptGone = false;

KeptSet::~KeptSet()
{
    reset();
    t_keptGone = true;
}

// The serial standing for the thread's own routine queue, which lives as long as the thread.
constexpr uint64_t kQueueSerial = 0;
constexpr int kKeptEventsPerWait = 8;

// A forked child shares its parent's epoll set: it must not change it, so it makes its own.
void forgetKeptSetInChild()
{
    t_kept.reset();
}

enum class Kept : uint8_t { Woke, TimedOut, Interrupted, InvalidHandle, Refused };

bool holds(const std::vector<KeptSet::Entry>& entries, uint64_t serial)
{
    return std::any_of(entries.begin(), entries.end(), [serial](const KeptSet::Entry& e) { return e.serial == serial; });
}

bool wanted(std::span<const KeptSet::Entry> wanted, uint64_t serial)
{
    return std::any_of(wanted.begin(), wanted.end(), [serial](const KeptSet::Entry& e) { return e.serial == serial; });
}

// Makes the kept set hold exactly `wanted`, then waits on it (`timeoutNs` < 0: without limit).
// Every descriptor in the set is one the caller looks at after the wait, so none keeps waking it.
Kept waitKept(std::span<const KeptSet::Entry> want, int64_t timeoutNs)
{
    static std::once_flag registered;
    std::call_once(registered, [] { (void)::pthread_atfork(nullptr, nullptr, forgetKeptSetInChild); });
    KeptSet& set = t_kept;
    if (set.epollFd < 0) {
        set.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (set.epollFd < 0)
            return Kept::Refused;
    }
    // An object no longer wanted may be gone and its descriptor number somebody else's now: the set
    // never touches a number it may not own, so it is made afresh instead of taking one out. The
    // thread's own routine queue lives as long as the thread and is taken out as usual.
    bool stale = false;
    for (auto it = set.entries.begin(); it != set.entries.end();) {
        if (wanted(want, it->serial)) {
            ++it;
        } else if (it->serial == kQueueSerial) {
            (void)::epoll_ctl(set.epollFd, EPOLL_CTL_DEL, it->fd, nullptr);
            it = set.entries.erase(it);
        } else {
            stale = true;
            break;
        }
    }
    if (stale) {
        set.reset();
        set.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (set.epollFd < 0)
            return Kept::Refused;
    }
    for (const KeptSet::Entry& entry : want) {
        if (holds(set.entries, entry.serial))
            continue;
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = entry.serial;
        if (::epoll_ctl(set.epollFd, EPOLL_CTL_ADD, entry.fd, &interest) != 0) {
            const int err = errno;
            if (err == EBADF)
                return Kept::InvalidHandle;
            // Whatever else the kernel refuses, the wait polls this time and the set starts afresh.
            set.reset();
            return Kept::Refused;
        }
        set.entries.push_back(entry);
    }
    int timeoutMs = -1;
    if (timeoutNs >= 0) {
        // Rounded up: a wait never ends before its deadline for want of a finer time-out.
        const int64_t ms = (timeoutNs + kNsPerMs - 1) / kNsPerMs;
        timeoutMs = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    }
    std::array<epoll_event, kKeptEventsPerWait> ready;
    const int count = ::epoll_wait(set.epollFd, ready.data(), kKeptEventsPerWait, timeoutMs);
    if (count < 0)
        return errno == EINTR ? Kept::Interrupted : Kept::Refused;
    // Nothing it waits on (level-triggered) was signalled until the rounded-up time-out passed:
    // the deadline is behind, and what is signalled from now on comes after it.
    if (count == 0 && timeoutNs >= 0)
        return Kept::TimedOut;
    for (int i = 0; i < count; ++i) {
        // A registration the set no longer lists: a gone object's descriptor still open in a
        // forked child. It cannot be taken out by number (that is somebody else's now), so the
        // set is made again.
        if (!holds(set.entries, ready[static_cast<size_t>(i)].data.u64)) {
            set.reset();
            break;
        }
    }
    return Kept::Woke;
}

bool keepable(std::span<const WaitItem> items)
{
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const WaitItem& item) {
        return item.object() && item.object()->kind() != ObjectKind::Descriptor;
    });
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
    // The arrays below are left uninitialised on purpose: only the entries in use are written and
    // read, and an idle thread's stack is cold by the time it waits again.
    std::array<WaitableObject*, kMaximumWaitObjects> sortedStorage;
    std::span<WaitableObject*> sorted(sortedStorage.data(), all ? items.size() : 0);
    if (all) {
        std::transform(items.begin(), items.end(), sorted.begin(),
                       [](const WaitItem& item) { return item.object(); });
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return failed(ErrorCode::InvalidParameter);
    }

    const uint64_t self = currentThreadSerial();
    ApcQueue* queue = nullptr;
    if (alertable == Alertable::Yes) {
        queue = detail::threadApcQueue();
        if (!queue)
            return failed(ErrorCode::NoSystemResources);
    }

    const bool timed = timeoutMs != kInfinite && timeoutMs != 0;
    std::shared_ptr<Clock> heldClock;
    if (timed && !clock)
        clock = detail::waitClock(heldClock);
    const int64_t startNs = timed ? clock->steadyNs() : 0;
    const int64_t deadlineNs = timed ? startNs + int64_t{timeoutMs} * kNsPerMs : 0;
    const bool realTime = timed && clock->runsInRealTime();
    int wakeFd = -1;
    std::optional<SleeperRegistration> sleeper;
    if (timed && !realTime) {
        wakeFd = threadWakeFd();
        if (wakeFd < 0)
            return failed(ErrorCode::NoSystemResources);
        sleeper.emplace(*clock, deadlineNs, wakeFd);
    }

    std::array<pollfd, kPollSlots> fds;
    std::array<size_t, kMaximumWaitObjects> slotOf;
    bool polled = false;
    bool first = true;
    for (;;) {
        // Read before the objects are looked at: a timer due with the deadline is then seen.
        const int64_t nowNs = !timed ? 0 : first ? startNs : clock->steadyNs();
        first = false;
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

        if (!all && wakeFd < 0 && !t_keptGone && keepable(items)) {
            std::array<KeptSet::Entry, kPollSlots> want;
            size_t count = 0;
            for (const WaitItem& item : items)
                want[count++] = KeptSet::Entry{item.object()->serial(), item.fd()};
            if (queue)
                want[count++] = KeptSet::Entry{kQueueSerial, queue->pollFd()};
            const Kept kept = waitKept(std::span<const KeptSet::Entry>(want.data(), count), realTime ? remainingNs : -1);
            if (kept == Kept::InvalidHandle)
                return failed(ErrorCode::InvalidHandle);
            if (kept == Kept::TimedOut)
                return timedOut();
            if (kept != Kept::Refused)
                continue;
        }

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
