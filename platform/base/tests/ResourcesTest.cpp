// One process holding what a 100-channel telephony server holds: thousands of waitable objects,
// each a descriptor, started under the usual soft limit of 1024.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Mutex.h"
#include "platform/base/Resources.h"
#include "platform/base/Thread.h"
#include "platform/base/Wait.h"
#include "platform/base/WaitableTimer.h"
#include "tests/support/Process.h"

namespace platform::base {
namespace {

// Tells the two runs of the test apart: it is set only in the environment of the child process.
constexpr const char* kChildVariable = "QLPC_TEST_MANY_OBJECTS_CHILD";
constexpr rlim_t kUsualSoftLimit = 1024;
// Together with the mutexes, timers and threads below this makes 3000 objects, almost three times
// the usual soft limit, so creation can only succeed if the limit was raised.
constexpr size_t kEvents = 1000;
constexpr size_t kMutexes = 1000;
constexpr size_t kTimers = 800;
constexpr size_t kThreads = 200;

// Copies at most kMaximumWaitObjects elements starting at from, the last chunk being shorter. The
// caller must keep from within the size, which the loops below do through their condition.
template<typename T>
std::vector<T> chunkOf(const std::vector<T>& all, size_t from)
{
    const size_t end = std::min(all.size(), from + kMaximumWaitObjects);
    return std::vector<T>(all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(end));
}

// Creates and waits on every object; 0 when all went as expected.
int holdManyObjects()
{
    // Each stage has its own return value, so the number in the child's failure output tells which
    // kind of object or wait went wrong.
    std::vector<std::shared_ptr<Event>> events;
    std::vector<std::shared_ptr<Mutex>> mutexes;
    std::vector<std::shared_ptr<WaitableTimer>> timers;
    std::vector<std::shared_ptr<Thread>> threads;
    // Manual reset matters here: a single set() has to release all 200 threads.
    auto go = Event::create(ResetMode::Manual, false);
    if (!go)
        return 1;
    for (size_t i = 0; i < kEvents; ++i) {
        // Created signalled, so the later waitAll with a time-out of 0 can succeed at once.
        auto event = Event::create(ResetMode::Auto, true);
        if (!event)
            return 2;
        events.push_back(std::move(event).value());
    }
    for (size_t i = 0; i < kMutexes; ++i) {
        auto mutex = Mutex::create(false);
        if (!mutex)
            return 3;
        mutexes.push_back(std::move(mutex).value());
    }
    for (size_t i = 0; i < kTimers; ++i) {
        auto timer = WaitableTimer::create(ResetMode::Manual);
        // Due immediately, and manual reset keeps the timer signalled until the wait reaches it.
        if (!timer || !(*timer)->set(0).ok())
            return 4;
        timers.push_back(std::move(timer).value());
    }
    for (size_t i = 0; i < kThreads; ++i) {
        // Each thread blocks on go until the end, so all of them are alive while the other objects
        // are waited on. Exit code 0 means that its wait was signalled.
        auto thread = Thread::start([&go](Thread&) {
            return waitOne(*go.value(), kInfinite).signalled() ? 0u : 1u;
        });
        if (!thread)
            return 5;
        threads.push_back(std::move(thread).value());
    }

    // One wait takes no more than kMaximumWaitObjects items, hence the chunks.
    for (size_t from = 0; from < events.size(); from += kMaximumWaitObjects) {
        std::vector<WaitItem> items;
        for (const auto& event : chunkOf(events, from))
            items.emplace_back(event);
        if (!waitAll(items, 0).signalled())
            return 6;
    }
    for (size_t from = 0; from < mutexes.size(); from += kMaximumWaitObjects) {
        std::vector<WaitItem> items;
        for (const auto& mutex : chunkOf(mutexes, from))
            items.emplace_back(mutex);
        if (!waitAll(items, 0).signalled())
            return 7;
    }
    // The waits made this thread the owner of each mutex, so the releases must come from it too.
    for (const auto& mutex : mutexes) {
        if (!mutex->release().ok())
            return 8;
    }
    for (size_t from = 0; from < timers.size(); from += kMaximumWaitObjects) {
        std::vector<WaitItem> items;
        for (const auto& timer : chunkOf(timers, from))
            items.emplace_back(timer);
        if (!waitAll(items, 10000).signalled())
            return 9;
    }
    go.value()->set();
    for (const auto& thread : threads) {
        // The exit code is read only after the wait has shown that the thread ended.
        if (!waitOne(thread, 10000).signalled() || thread->exitCode() != 0)
            return 10;
    }
    return 0;
}

TEST(ResourcesTest, AProcessStartedUnderTheUsualLimitHoldsAHundredChannelsOfObjects)
{
    // The test starts its own program again, and this check keeps the child from doing the same
    // without end.
    if (std::getenv(kChildVariable)) {
        // The child: the base raised its limit as it was loaded.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
        EXPECT_EQ(holdManyObjects(), 0);
        return;
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096)
        GTEST_SKIP() << "the hard limit on descriptors is below what the test needs";

    // Started as a login shell would start it; the test's own limit is put back at once.
    rlimit usual = limit;
    // A child inherits the limits of its parent. Only the soft limit is lowered, because an
    // ordinary process can raise that again up to the hard one.
    usual.rlim_cur = kUsualSoftLimit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    tests::support::SpawnOptions options;
    options.environment[kChildVariable] = "1";
    // Runs this same test binary, with the filter keeping the child to this suite.
    tests::support::RunResult child =
        tests::support::run("/proc/self/exe", {"--gtest_filter=ResourcesTest.*"}, options, std::chrono::seconds(120));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(child.code, 0) << child.output;
}

} // namespace
} // namespace platform::base
