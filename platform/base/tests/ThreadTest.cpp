/*
 * Tests thread handles as waitable objects, and the queue of routines that a thread runs inside
 * its alertable waits. Workers are parked on events instead of sleeping, so a check on a running
 * thread does not depend on timing. Where a worker writes into the test's locals, the test joins
 * it before reading them; the join makes those writes visible and ends the worker's use of
 * captured references.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Thread.h"
#include "platform/base/Wait.h"

namespace platform::base {
namespace {

constexpr uint32_t kExitCode = 42;

// Gives an event that starts unsignalled. A failed creation is recorded as a test failure but does
// not stop the test, and the caller then gets null.
std::shared_ptr<Event> makeEvent(ResetMode mode = ResetMode::Manual)
{
    auto event = Event::create(mode, false);
    EXPECT_TRUE(event.ok());
    return event.ok() ? std::move(event).value() : nullptr;
}

TEST(ThreadTest, HandleIsSignalledWhenTheThreadEndsWithItsExitCode)
{
    auto go = makeEvent();
    auto thread = Thread::start([&](Thread&) {
        (void)waitOne(go, kInfinite);
        return kExitCode;
    });
    ASSERT_TRUE(thread.ok());
    auto handle = std::move(thread).value();
    EXPECT_NE(handle->id(), currentThreadId());
    // The worker is still parked on `go`, so a zero timeout polls the handle and must find it
    // unsignalled.
    EXPECT_TRUE(waitOne(handle, 0).timedOut());
    EXPECT_EQ(handle->exitCode(), kStillActive);

    go->set();
    ASSERT_TRUE(waitOne(handle, kInfinite).signalled());
    EXPECT_TRUE(handle->hasEnded());
    EXPECT_EQ(handle->exitCode(), kExitCode);
    // The ended state does not get used up by a wait.
    EXPECT_TRUE(waitOne(handle, 0).signalled());
    EXPECT_TRUE(handle->join().ok());
    // Joining again after the end must succeed as well, since the first join does not use the
    // handle up.
    EXPECT_TRUE(handle->join().ok());
}

TEST(ThreadTest, StopRequestIsCooperative)
{
    // The exit code is 42 only if the stop event was signalled and the flag was set too, so one
    // comparison in the test covers both.
    auto thread = Thread::start([](Thread& self) {
        // The stop event sits in the thread's own waits, as its work loop would have it.
        return waitOne(self.stopEvent(), kInfinite).signalled() && self.stopRequested() ? kExitCode : 0u;
    });
    ASSERT_TRUE(thread.ok());
    EXPECT_TRUE(waitOne(*thread, 0).timedOut());
    (*thread)->requestStop();
    EXPECT_TRUE((*thread)->join().ok());
    EXPECT_EQ((*thread)->exitCode(), kExitCode);
}

TEST(ThreadTest, DroppingTheHandleLeavesTheThreadRunningUntilItEnds)
{
    auto go = makeEvent();
    auto ended = makeEvent();
    {
        // The events are captured by value because nothing joins this worker: it may still be
        // inside `ended->set()` when the test body returns, and its own shared pointers keep both
        // events alive until then.
        auto thread = Thread::start([go, ended](Thread& self) {
            (void)waitOne(go, kInfinite);
            (void)self.stopRequested(); // the handle is still valid here
            ended->set();
            return 0u;
        });
        ASSERT_TRUE(thread.ok());
    }
    // The test's handle went with the scope above while the worker was still parked, so the worker
    // runs its remaining lines without it.
    go->set();
    EXPECT_TRUE(waitOne(ended, kInfinite).signalled());
}

TEST(ThreadTest, JoiningItselfFails)
{
    // Starts as Success, so a self-join that succeeded would fail the check at the end.
    std::atomic<ErrorCode> error{ErrorCode::Success};
    auto go = makeEvent();
    auto thread = Thread::start([&](Thread& self) {
        (void)waitOne(go, kInfinite);
        error = self.join().error();
        return 0u;
    });
    ASSERT_TRUE(thread.ok());
    go->set();
    EXPECT_TRUE((*thread)->join().ok());
    EXPECT_EQ(error.load(), ErrorCode::InvalidParameter);
}

TEST(AlertableWaitTest, QueuedRoutineRunsOnlyInAnAlertableWaitOfItsThread)
{
    auto queued = makeEvent();
    auto proceed = makeEvent();
    // Nothing sets this event, so only a queued routine can end the infinite wait on it.
    auto never = makeEvent();
    std::atomic<uint32_t> ranOn{0};
    std::atomic<bool> ranBeforeAlertable{false};
    WaitResult plain{}, alertable{};
    auto thread = Thread::start([&](Thread&) {
        (void)waitOne(queued, kInfinite);
        // Not alertable: the routine stays queued and the event decides.
        plain = waitOne(proceed, kInfinite);
        ranBeforeAlertable = ranOn.load() != 0;
        alertable = waitOne(never, kInfinite, Alertable::Yes);
        return 0u;
    });
    ASSERT_TRUE(thread.ok());
    // Queued before `queued` is set, so the routine is already pending when the worker reaches its
    // plain wait on `proceed`.
    ASSERT_TRUE(queueUserRoutine(**thread, [&] { ranOn = currentThreadId(); }).ok());
    queued->set();
    proceed->set();
    ASSERT_TRUE((*thread)->join().ok());

    EXPECT_TRUE(plain.signalled());
    EXPECT_FALSE(ranBeforeAlertable.load());
    EXPECT_TRUE(alertable.ioCompletion());
    EXPECT_EQ(alertable.code(), kWaitIoCompletion);
    EXPECT_EQ(ranOn.load(), (*thread)->id());
}

TEST(AlertableWaitTest, RoutinesRunInOrderAndSleepAlertableReturnsEarly)
{
    std::vector<int> order;
    auto queue = currentApcQueue();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queueUserRoutine(queue, [&] { order.push_back(1); }).ok());
    ASSERT_TRUE(queueUserRoutine(queue, [&] { order.push_back(2); }).ok());
    // Returns despite the infinite timeout because routines are pending, and this one call runs
    // both of them.
    EXPECT_TRUE(sleepAlertable(kInfinite));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(sleepAlertable(0));
}

TEST(AlertableWaitTest, RoutineQueuedFromAnotherThreadWakesABlockedAlertableWait)
{
    auto never = makeEvent();
    std::atomic<bool> ran{false};
    // Taken here and not in the poster's lambda, where the call would name the poster's own queue.
    auto queue = currentApcQueue();
    std::thread poster([&] { EXPECT_TRUE(queueUserRoutine(queue, [&] { ran = true; }).ok()); });
    // The routine may arrive before this wait begins or while it blocks; the result must be the
    // same.
    WaitResult result = waitOne(never, kInfinite, Alertable::Yes);
    poster.join();
    EXPECT_TRUE(result.ioCompletion());
    EXPECT_TRUE(ran.load());
}

TEST(AlertableWaitTest, SignalledObjectWinsOverQueuedRoutines)
{
    auto event = makeEvent();
    event->set();
    bool ran = false;
    ASSERT_TRUE(queueUserRoutine(currentApcQueue(), [&] { ran = true; }).ok());
    EXPECT_TRUE(waitOne(event, kInfinite, Alertable::Yes).signalled());
    EXPECT_FALSE(ran);
    // Runs the routine the wait left queued. It refers to the local `ran`, so it must not stay in
    // this thread's queue after the test returns.
    EXPECT_TRUE(sleepAlertable(0));
    EXPECT_TRUE(ran);
}

TEST(AlertableWaitTest, QueueingToAnEndedThreadFails)
{
    auto thread = Thread::start([](Thread&) { return 0u; });
    ASSERT_TRUE(thread.ok());
    // The join guarantees that the thread has ended before the routine is queued.
    ASSERT_TRUE((*thread)->join().ok());
    EXPECT_EQ(queueUserRoutine(**thread, [] {}).error(), ErrorCode::InvalidHandle);
}

} // namespace
} // namespace platform::base
