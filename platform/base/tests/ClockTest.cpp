#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/Event.h"
#include "platform/base/Thread.h"
#include "platform/base/Wait.h"
#include "platform/base/WaitableTimer.h"
#include "tests/support/TestClockScope.h"

namespace platform::base {
namespace {

using tests::support::TestClockScope;

constexpr uint32_t kTenSecondsMs = 10'000;
constexpr int64_t kMsNs = kNsPerMs;
// Far below the waits' own time-outs: passing means nothing waited in real time.
constexpr auto kNoRealWait = std::chrono::seconds(5);

template<typename T>
std::shared_ptr<T> made(Result<std::shared_ptr<T>> result)
{
    EXPECT_TRUE(result.ok()) << static_cast<uint32_t>(result.error());
    return result.ok() ? std::move(result).value() : nullptr;
}

TEST(TestClockTest, TimedWaitTimesOutRightAfterTheClockPassesItsDeadline)
{
    TestClockScope scope;
    auto event = made(Event::create(ResetMode::Manual, false));
    const auto realStart = std::chrono::steady_clock::now();
    std::atomic<bool> returned{false};
    WaitResult result{};
    std::thread waiter([&] {
        result = waitOne(event, kTenSecondsMs);
        returned = true;
    });
    ASSERT_TRUE(scope->waitForSleepers(1));
    scope->advanceMs(kTenSecondsMs - 1);
    // Still short of the deadline: the wait is still there, waiting for the rest.
    ASSERT_TRUE(scope->waitForSleepers(1));
    EXPECT_FALSE(returned.load());
    scope->advanceMs(1);
    waiter.join();
    EXPECT_TRUE(result.timedOut());
    EXPECT_EQ(scope->sleeperCount(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, kNoRealWait);
}

TEST(TestClockTest, SignalBeforeTheDeadlineStillWins)
{
    TestClockScope scope;
    auto event = made(Event::create(ResetMode::Auto, false));
    WaitResult result{};
    std::thread waiter([&] { result = waitOne(event, kTenSecondsMs); });
    ASSERT_TRUE(scope->waitForSleepers(1));
    event->set();
    waiter.join();
    EXPECT_TRUE(result.signalled());
}

TEST(TestClockTest, SleepAndTickCountFollowTheClock)
{
    constexpr int64_t kJustBeforeWrapMs = int64_t{0xFFFFFFFF} - 5;
    TestClockScope scope(kJustBeforeWrapMs * kMsNs);
    EXPECT_EQ(tickCount(), 0xFFFFFFFFu - 5);
    std::thread sleeper([] { sleep(kTenSecondsMs); });
    ASSERT_TRUE(scope->waitForSleepers(1));
    scope->advanceMs(kTenSecondsMs);
    sleeper.join();
    // The tick wraps as the system's does; differences stay right in 32 bits.
    EXPECT_EQ(tickCount(), static_cast<uint32_t>(kTenSecondsMs - 6));
    EXPECT_EQ(tickCount() - static_cast<uint32_t>(kJustBeforeWrapMs), kTenSecondsMs);
    EXPECT_EQ(steadyMs(), kJustBeforeWrapMs + kTenSecondsMs);
}

TEST(TestClockTest, ScopeRestoresTheRealClock)
{
    auto before = currentClock();
    {
        TestClockScope scope;
        EXPECT_NE(currentClock(), before);
        EXPECT_FALSE(currentClock()->runsInRealTime());
    }
    EXPECT_EQ(currentClock(), before);
    EXPECT_TRUE(currentClock()->runsInRealTime());
}

TEST(WaitableTimerTest, OneShotTimerExpiresWhenTheClockPassesItsDueTime)
{
    TestClockScope scope;
    auto manual = made(WaitableTimer::create(ResetMode::Manual));
    auto automatic = made(WaitableTimer::create(ResetMode::Auto));
    ASSERT_TRUE(manual->set(100 * kMsNs).ok());
    ASSERT_TRUE(automatic->set(100 * kMsNs).ok());
    scope->advanceMs(99);
    EXPECT_TRUE(waitAny({manual, automatic}, 0).timedOut());
    scope->advanceMs(1);
    EXPECT_TRUE(waitOne(manual, 0).signalled());
    EXPECT_TRUE(waitOne(manual, 0).signalled());
    EXPECT_TRUE(waitOne(automatic, 0).signalled());
    EXPECT_TRUE(waitOne(automatic, 0).timedOut());
    // Setting again clears the state.
    ASSERT_TRUE(manual->set(100 * kMsNs).ok());
    EXPECT_FALSE(manual->isSignalled());
}

TEST(WaitableTimerTest, TimerDueWithAWaitsTimeOutSignalsTheWait)
{
    TestClockScope scope;
    auto timer = made(WaitableTimer::create(ResetMode::Auto));
    ASSERT_TRUE(timer->set(int64_t{kTenSecondsMs} * kMsNs).ok());
    WaitResult result{};
    std::thread waiter([&] { result = waitOne(timer, kTenSecondsMs); });
    ASSERT_TRUE(scope->waitForSleepers(1));
    scope->advanceMs(kTenSecondsMs);
    waiter.join();
    EXPECT_TRUE(result.signalled());
}

TEST(WaitableTimerTest, RoutineRunsOnTheArmingThreadDuringItsAlertableWait)
{
    TestClockScope scope;
    auto timer = made(WaitableTimer::create(ResetMode::Auto));
    auto armed = made(Event::create(ResetMode::Manual, false));
    std::atomic<uint32_t> ranOn{0};
    std::atomic<int> runs{0};
    auto thread = Thread::start([&](Thread&) {
        if (!timer->set(50 * kMsNs, 50, [&] {
                ranOn = currentThreadId();
                ++runs;
            }))
            return 1u;
        armed->set();
        // A plain timed wait first: the routine must not run in it.
        (void)waitOne(*armed, 0);
        return sleepAlertable(kInfinite) ? 0u : 2u;
    });
    ASSERT_TRUE(thread.ok());
    ASSERT_TRUE(waitOne(armed, kInfinite).signalled());
    // A period passed over several times still queues the routine once.
    scope->advanceMs(200);
    ASSERT_TRUE((*thread)->join().ok());
    EXPECT_EQ((*thread)->exitCode(), 0u);
    EXPECT_EQ(ranOn.load(), (*thread)->id());
    EXPECT_EQ(runs.load(), 1);
}

TEST(WaitableTimerTest, CancelWithdrawsAQueuedRoutineAndStopsThePeriod)
{
    TestClockScope scope;
    auto timer = made(WaitableTimer::create(ResetMode::Manual));
    int runs = 0;
    ASSERT_TRUE(timer->set(10 * kMsNs, 10, [&] { ++runs; }).ok());
    scope->advanceMs(10);
    EXPECT_TRUE(timer->isSignalled());
    timer->cancel();
    EXPECT_TRUE(timer->isSignalled()) << "cancel leaves the state as it is";
    EXPECT_FALSE(sleepAlertable(0));
    EXPECT_EQ(runs, 0);

    ASSERT_TRUE(timer->set(10 * kMsNs, 10, [&] { ++runs; }).ok());
    scope->advanceMs(10);
    EXPECT_TRUE(sleepAlertable(0));
    scope->advanceMs(10);
    EXPECT_TRUE(sleepAlertable(0));
    EXPECT_EQ(runs, 2);
}

TEST(WaitableTimerTest, RealClockTimerExpires)
{
    auto timer = made(WaitableTimer::create(ResetMode::Auto));
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer->set(0, 0, [&] { ++runs; }).ok());
    EXPECT_TRUE(waitOne(timer, kInfinite).signalled());
    while (runs.load() == 0)
        EXPECT_TRUE(sleepAlertable(kInfinite));
    EXPECT_EQ(runs.load(), 1);

    ASSERT_TRUE(timer->set(1 * kMsNs, 1).ok());
    EXPECT_TRUE(waitOne(timer, kInfinite).signalled());
    EXPECT_TRUE(waitOne(timer, kInfinite).signalled()) << "periodic";
    timer->cancel();
}

TEST(WaitableTimerTest, NamedTimerAndBadDueTime)
{
    auto timer = made(WaitableTimer::create(ResetMode::Manual, "QlpcTestTimer"));
    EXPECT_EQ(made(WaitableTimer::open("QlpcTestTimer")), timer);
    EXPECT_EQ(timer->set(-1).error(), ErrorCode::InvalidParameter);
}

} // namespace
} // namespace platform::base
