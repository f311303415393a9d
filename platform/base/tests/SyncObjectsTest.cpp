/*
 * Exercises the waitable objects (events, mutexes, semaphores, timers, wrapped descriptors)
 * through waitOne, waitAny and waitAll. A successful wait also changes the object: it resets an
 * auto-reset event, takes ownership of a mutex or lowers a semaphore's count. The tests therefore
 * check both the WaitResult and the state left behind. Many use a time-out of 0 to probe without
 * blocking, and kInfinite where another thread is sure to signal. Named objects share one set of
 * names within the process, and the last-error value tells whether a name was new.
 */
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/base/ApcQueue.h"
#include "platform/base/Event.h"
#include "platform/base/Mutex.h"
#include "platform/base/Semaphore.h"
#include "platform/base/Thread.h"
#include "platform/base/Wait.h"
#include "platform/base/WaitableTimer.h"

namespace platform::base {
namespace {

// Unwraps a creation result. A failure is recorded but does not stop the test, and the caller then
// gets a null pointer.
template<typename T>
std::shared_ptr<T> made(Result<std::shared_ptr<T>> result)
{
    EXPECT_TRUE(result.ok()) << static_cast<uint32_t>(result.error());
    return result.ok() ? std::move(result).value() : nullptr;
}

TEST(EventTest, AutoResetSatisfiesOneWaitManualResetStaysSet)
{
    auto autoEvent = made(Event::create(ResetMode::Auto, true));
    auto manualEvent = made(Event::create(ResetMode::Manual, true));

    EXPECT_TRUE(waitOne(autoEvent, 0).signalled());
    // The first wait consumed the signal, so the second finds nothing although nobody called
    // reset().
    EXPECT_TRUE(waitOne(autoEvent, 0).timedOut());
    EXPECT_FALSE(autoEvent->isSet());

    EXPECT_TRUE(waitOne(manualEvent, 0).signalled());
    EXPECT_TRUE(waitOne(manualEvent, 0).signalled());
    manualEvent->reset();
    EXPECT_TRUE(waitOne(manualEvent, 0).timedOut());
}

TEST(EventTest, AutoResetReleasesExactlyOneOfSeveralWaiters)
{
    auto event = made(Event::create(ResetMode::Auto, false));
    // Counts the threads that are past their wait, so the main thread can block for one of them
    // instead of sleeping.
    auto done = made(Semaphore::create(0, 2));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            // The counter goes up before done is released, so once the main thread has taken done,
            // that waiter is already counted.
            if (waitOne(event, kInfinite).signalled())
                ++woken;
            (void)done->release();
        });
    }
    // It makes no difference whether the waiters are blocked yet: the event stays set until one of
    // them takes it.
    event->set();
    ASSERT_TRUE(waitOne(done, kInfinite).signalled());
    // Only one got through; the other is still blocked until the second set().
    EXPECT_EQ(woken.load(), 1);
    EXPECT_TRUE(waitOne(done, 0).timedOut());
    event->set();
    ASSERT_TRUE(waitOne(done, kInfinite).signalled());
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(WaitTest, WaitAnyGivesLowestSignalledIndexAndTakesOnlyThatOne)
{
    auto a = made(Event::create(ResetMode::Auto, false));
    auto b = made(Event::create(ResetMode::Auto, true));
    auto c = made(Event::create(ResetMode::Auto, true));

    // Both b and c are set, and b wins with index 1 as the lower one. c must keep its signal,
    // which the next call then finds at index 2; the third call finds nothing left.
    WaitResult first = waitAny({a, b, c}, 0);
    ASSERT_TRUE(first.signalled());
    EXPECT_EQ(first.index, 1u);
    EXPECT_EQ(first.code(), kWaitObject0 + 1);
    EXPECT_FALSE(b->isSet());
    EXPECT_TRUE(c->isSet());

    EXPECT_EQ(waitAny({a, b, c}, 0).index, 2u);
    EXPECT_EQ(waitAny({a, b, c}, 0).code(), kWaitTimeout);
}

TEST(WaitTest, WaitAnyWakesWhenAnotherThreadSignals)
{
    auto a = made(Event::create(ResetMode::Manual, false));
    auto b = made(Event::create(ResetMode::Manual, false));
    // May run before or after the wait begins. A manual-reset event stays set, so neither order
    // can lose the wake.
    std::thread setter([&] { b->set(); });
    WaitResult result = waitAny({a, b}, kInfinite);
    setter.join();
    ASSERT_TRUE(result.signalled());
    EXPECT_EQ(result.index, 1u);
}

// A thread keeps the descriptors of what it waits on between waits: an object that went and a new
// one that got its descriptor number are never taken for each other, a routine queued while the
// thread waits without being alertable neither ends nor spins that wait, and a forked child's
// waits leave the parent's alone.
TEST(WaitTest, RepeatedWaitsSeeEachNewObjectAndOnlyWhatTheyWaitOn)
{
    constexpr uint32_t kBoundMs = 10'000; // only reached when a wake is lost
    auto standing = made(Event::create(ResetMode::Auto, false));
    // fresh dies at the end of each round, which lets the next round's event get the same
    // descriptor number. Alternating the alertable flag covers both kinds of wait.
    for (int round = 0; round < 200; ++round) {
        auto fresh = made(Event::create(ResetMode::Auto, false));
        std::thread setter([&] { fresh->set(); });
        const WaitResult woke = waitAny({standing, fresh}, kBoundMs, round % 2 ? Alertable::Yes : Alertable::No);
        setter.join();
        ASSERT_TRUE(woke.signalled()) << round;
        // Index 0 would mean that the never-signalled standing event was taken for the new one.
        ASSERT_EQ(woke.index, 1u) << round;
    }

    bool ran = false;
    ASSERT_TRUE(queueUserRoutine(currentApcQueue(), [&] { ran = true; }).ok());
    // With the routine already queued, a wait that is not alertable has to last its full 50 ms and
    // leave the routine unrun.
    EXPECT_TRUE(waitOne(standing, 50, Alertable::No).timedOut());
    EXPECT_FALSE(ran);
    // The same queued routine now runs inside the wait, which ends with ioCompletion although
    // standing is still unset.
    EXPECT_TRUE(waitOne(standing, kBoundMs, Alertable::Yes).ioCompletion());
    EXPECT_TRUE(ran);

    // The child leaves through _exit, so it runs none of the exit handlers and test reporting
    // copied from the parent. Its result travels back as the exit code, 0 for success.
    const pid_t child = ::fork();
    if (child == 0) {
        auto own = Event::create(ResetMode::Manual, true);
        ::_exit(own && waitAny({standing, *own}, kBoundMs).index == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    std::thread setter([&] { standing->set(); });
    EXPECT_TRUE(waitOne(standing, kBoundMs).signalled());
    setter.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An object a thread waited on went and another thread got its descriptor number: the next wait
// of the first thread leaves that number alone (it is nobody's business of the first thread's
// set). The steps go by relaxed atomics on purpose, so the thread sanitizer sees no order between
// the other thread's open and this thread's wait.
TEST(WaitTest, AWaitAfterItsObjectWentLeavesItsOldDescriptorNumberAlone)
{
    // Created before gone is dropped, so next cannot itself be given the number that gone frees.
    auto next = made(Event::create(ResetMode::Manual, false));
    auto gone = made(Event::create(ResetMode::Manual, false));
    // This wait has to happen first: it is what makes the thread keep gone's descriptor among
    // those it watches.
    ASSERT_TRUE(waitOne(gone, 1).timedOut());
    gone.reset();

    // step passes the turn: 1 lets the other thread open its descriptor, 2 says it is open, 3 lets
    // it write. othersFd carries the number and later the outcome.
    std::atomic<int> step{0};
    std::atomic<int> othersFd{-1};
    std::thread other([&] {
        while (step.load(std::memory_order_relaxed) != 1)
            std::this_thread::yield();
        // The kernel hands out the lowest free number, which is normally the one gone has just
        // given up.
        othersFd.store(::eventfd(0, EFD_CLOEXEC), std::memory_order_relaxed);
        step.store(2, std::memory_order_relaxed);
        while (step.load(std::memory_order_relaxed) != 3)
            std::this_thread::yield();
        const int fd = othersFd.load(std::memory_order_relaxed);
        uint64_t one = 1;
        // A failed write is stored as -2, so the check after the join covers both opening and
        // writing.
        othersFd.store(::write(fd, &one, sizeof one) == sizeof one ? fd : -2, std::memory_order_relaxed);
    });
    step.store(1, std::memory_order_relaxed);
    while (step.load(std::memory_order_relaxed) != 2)
        std::this_thread::yield();
    // This is the wait under test: it must time out on next without touching the reused number.
    EXPECT_TRUE(waitOne(next, 1).timedOut());
    next->set();
    EXPECT_TRUE(waitOne(next, 0).signalled());
    step.store(3, std::memory_order_relaxed);
    other.join();
    EXPECT_GE(othersFd.load(), 0);
    ::close(othersFd.load());
}

TEST(WaitTest, DescriptorWaitsBesideObjects)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto event = made(Event::create(ResetMode::Manual, false));

    // Nothing has been written yet, so the socket is not readable and neither item is ready.
    EXPECT_TRUE(waitAny({event, WaitItem::descriptor(pair[0])}, 0).timedOut());
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    WaitResult result = waitAny({event, WaitItem::descriptor(pair[0])}, kInfinite);
    ASSERT_TRUE(result.signalled());
    EXPECT_EQ(result.index, 1u);

    // A hang-up counts as ready, so a reader learns of the closed peer.
    char byte = 0;
    // Takes the byte out again, so that the readiness seen after the close can come from the
    // hang-up alone.
    ASSERT_EQ(::read(pair[0], &byte, 1), 1);
    ::close(pair[1]);
    EXPECT_TRUE(waitOne(WaitItem::descriptor(pair[0]), 0).signalled());
    // With Owned the wrapper takes over closing pair[0], so the test does not close it itself.
    auto wrapped = DescriptorObject::wrap(pair[0], POLLIN, DescriptorObject::Ownership::Owned);
    EXPECT_TRUE(waitOne(wrapped, 0).signalled());
}

TEST(WaitTest, FailuresAreReportedAndSetLastError)
{
    std::shared_ptr<Event> none;
    auto event = made(Event::create(ResetMode::Manual, true));
    struct Case {
        const char* what;
        WaitResult result;
        ErrorCode error;
    };
    std::vector<WaitItem> tooMany(kMaximumWaitObjects + 1, WaitItem(*event));
    // The waits run while the table is being built; the loop afterwards only compares stored
    // results.
    const Case cases[] = {
        {"null object", waitOne(none, 0), ErrorCode::InvalidHandle},
        {"closed descriptor", waitOne(WaitItem::descriptor(-1), 0), ErrorCode::InvalidHandle},
        {"too many", waitAny(tooMany, 0), ErrorCode::InvalidParameter},
        {"duplicate in waitAll", waitAll({event, event}, 0), ErrorCode::InvalidParameter},
        {"descriptor in waitAll", waitAll({event, WaitItem::descriptor(0)}, 0), ErrorCode::InvalidParameter},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.result.failed()) << c.what;
        EXPECT_EQ(c.result.error, c.error) << c.what;
        EXPECT_EQ(c.result.code(), kWaitFailed) << c.what;
    }
    (void)waitOne(none, 0);
    // The null wait is repeated just before this check because the last-error value holds one
    // error, and the later rows of the table failed with InvalidParameter.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::InvalidHandle));
}

TEST(WaitTest, WaitAllTakesEverythingOrNothing)
{
    auto event = made(Event::create(ResetMode::Auto, true));
    auto semaphore = made(Semaphore::create(0, 1));

    // The event is ready but the semaphore's count is 0, so the whole wait has to fail and hand
    // nothing over.
    EXPECT_TRUE(waitAll({event, semaphore}, 0).timedOut());
    EXPECT_TRUE(event->isSet()) << "a failed waitAll must not consume the signalled one";

    std::thread releaser([&] { (void)semaphore->release(); });
    EXPECT_TRUE(waitAll({event, semaphore}, kInfinite).signalled());
    releaser.join();
    EXPECT_FALSE(event->isSet());
    EXPECT_EQ(semaphore->count(), 0);
}

// Every object may become signalled between the failed attempt and the building of the poll
// set; the wait must then try again rather than poll nothing, which without a time-out never
// returns. The waits run on a thread of their own so that a hang fails the test at its deadline.
TEST(WaitTest, WaitAllSeesObjectsSignalledJustBeforeItPolls)
{
    // Held through a shared_ptr by both threads, since either may outlive the test function if a
    // wait hangs.
    struct Shared {
        std::shared_ptr<Event> first = made(Event::create(ResetMode::Auto, false));
        std::shared_ptr<Event> second = made(Event::create(ResetMode::Auto, false));
        std::shared_ptr<Event> done = made(Event::create(ResetMode::Manual, false));
        std::atomic<int> round{0};
        std::atomic<int> failures{0};
    };
    constexpr int kRounds = 20000;
    auto shared = std::make_shared<Shared>();
    // Runs in step with the waiter: it spins until round r is announced, then sets both events at
    // about the moment the waiter moves from its first attempt to polling. The many rounds are
    // there to hit that narrow gap.
    std::thread setter([shared] {
        for (int r = 1; r <= kRounds; ++r) {
            while (shared->round.load() != r)
                std::this_thread::yield();
            shared->first->set();
            shared->second->set();
        }
    });
    // Holds its own reference: if it hangs it is left behind, and the test fails below.
    std::thread waiter([shared] {
        for (int r = 1; r <= kRounds; ++r) {
            shared->round.store(r);
            // Success resets both auto-reset events, so the next round starts with nothing
            // signalled.
            if (!waitAll({shared->first, shared->second}, kInfinite).signalled())
                ++shared->failures;
        }
        shared->done->set();
    });
    const bool finished = waitOne(shared->done, 30000).signalled();
    EXPECT_TRUE(finished) << "waitAll hung in round " << shared->round.load();
    EXPECT_EQ(shared->failures.load(), 0);
    if (finished) {
        waiter.join();
        setter.join();
    } else {
        // Joining a hung thread would block for good, and destroying a std::thread that is still
        // joinable ends the process. Detaching avoids both.
        waiter.detach();
        setter.detach();
    }
}

TEST(MutexTest, OwnershipIsRecursiveAndOnlyTheOwnerReleases)
{
    auto mutex = made(Mutex::create(false));
    ASSERT_TRUE(waitOne(mutex, 0).signalled());
    // Each successful wait by the owner adds one level, so two releases are needed before the
    // mutex is free.
    ASSERT_TRUE(waitOne(mutex, 0).signalled()); // recursion
    EXPECT_EQ(mutex->ownerThreadId(), currentThreadId());

    std::thread other([&] {
        // Ownership belongs to a thread: the wait that succeeds again for the owner times out
        // here, and release is refused.
        EXPECT_TRUE(waitOne(mutex, 0).timedOut());
        Status released = mutex->release();
        EXPECT_EQ(released.error(), ErrorCode::NotOwner);
        EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::NotOwner));
    });
    other.join();

    EXPECT_TRUE(mutex->release().ok());
    EXPECT_EQ(mutex->ownerThreadId(), currentThreadId()) << "still held once";
    EXPECT_TRUE(mutex->release().ok());
    EXPECT_EQ(mutex->ownerThreadId(), 0u);
    // A third release finds no owner at all and reports NotOwner, as it does for a stranger.
    EXPECT_EQ(mutex->release().error(), ErrorCode::NotOwner);

    std::thread taker([&] {
        EXPECT_TRUE(waitOne(mutex, 0).signalled());
        EXPECT_TRUE(mutex->release().ok());
    });
    taker.join();
}

TEST(MutexTest, BlockedWaiterGetsTheMutexWhenReleased)
{
    // Created already owned by this thread, so the waiter cannot get it before the release below.
    auto mutex = made(Mutex::create(true));
    std::atomic<uint32_t> ownerSeen{0};
    std::thread waiter([&] {
        ASSERT_TRUE(waitOne(mutex, kInfinite).signalled());
        // Three outcomes stay distinct: 0 means the waiter never got here, 1 that it owns the
        // mutex, 2 that another owner was recorded.
        ownerSeen = mutex->ownerThreadId() == currentThreadId() ? 1 : 2;
        EXPECT_TRUE(mutex->release().ok());
    });
    EXPECT_TRUE(mutex->release().ok());
    waiter.join();
    EXPECT_EQ(ownerSeen.load(), 1u);
}

TEST(MutexTest, AThreadThatEndsOwningAMutexAbandonsIt)
{
    auto mutex = made(Mutex::create(false));
    auto other = made(Mutex::create(false));
    std::thread owner([&] {
        ASSERT_TRUE(waitOne(mutex, 0).signalled());
        ASSERT_TRUE(waitOne(mutex, 0).signalled()); // held twice
        ASSERT_TRUE(waitOne(other, 0).signalled());
        EXPECT_TRUE(other->release().ok()); // released: not abandoned
    });
    // Abandonment happens when the thread ends, so the checks have to wait for the join.
    owner.join();

    EXPECT_EQ(mutex->ownerThreadId(), 0u);
    // Both are free, and other wins as the lower index. The abandoned mutex is left untouched, so
    // its notice is still there for the next wait.
    const WaitResult taken = waitAny({other, mutex}, 0);
    EXPECT_TRUE(taken.signalled()) << "the released mutex comes first and is not abandoned";
    EXPECT_EQ(taken.index, 0u);
    const WaitResult abandoned = waitOne(mutex, 0);
    EXPECT_TRUE(abandoned.abandoned());
    // Abandoned is still a success: the caller now owns the mutex and has to release it.
    EXPECT_TRUE(abandoned.acquired());
    EXPECT_EQ(abandoned.code(), kWaitAbandoned0);
    EXPECT_EQ(mutex->ownerThreadId(), currentThreadId());
    EXPECT_TRUE(mutex->release().ok());
    // The ended thread held two levels, but the new owner starts with one, so a second release is
    // refused.
    EXPECT_EQ(mutex->release().error(), ErrorCode::NotOwner) << "held once, not twice";
    EXPECT_TRUE(waitOne(mutex, 0).signalled()) << "the next owner is told once only";
    EXPECT_TRUE(mutex->release().ok());
    EXPECT_TRUE(other->release().ok());
}

TEST(MutexTest, WaitAllReportsTheAbandonedMutexAndTakesEverything)
{
    auto event = made(Event::create(ResetMode::Auto, true));
    auto mutex = made(Mutex::create(false));
    std::thread owner([&] { ASSERT_TRUE(waitOne(mutex, 0).signalled()); });
    owner.join();
    const WaitResult all = waitAll({event, mutex}, 0);
    EXPECT_TRUE(all.abandoned());
    // The code carries the position of the abandoned mutex, here index 1. The event at index 0 is
    // consumed all the same.
    EXPECT_EQ(all.code(), kWaitAbandoned0 + 1);
    EXPECT_FALSE(event->isSet());
    EXPECT_TRUE(mutex->release().ok());
}

TEST(SemaphoreTest, CountsAndRefusesToPassItsMaximum)
{
    // The start count must lie between 0 and the maximum, and the maximum must be at least 1.
    EXPECT_EQ(Semaphore::create(2, 1).error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(Semaphore::create(0, 0).error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(Semaphore::create(-1, 1).error(), ErrorCode::InvalidParameter);

    auto semaphore = made(Semaphore::create(1, 3));
    // 1 + 2 reaches the maximum of 3 exactly, which is allowed. The result is the count before the
    // release, 1.
    auto previous = semaphore->release(2);
    ASSERT_TRUE(previous.ok());
    EXPECT_EQ(*previous, 1);
    EXPECT_EQ(semaphore->release(1).error(), ErrorCode::TooManyPosts);
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::TooManyPosts));
    // Adding this to the count of 3 would overflow a 32-bit int, and it must still be refused as
    // too many.
    EXPECT_EQ(semaphore->release(INT32_MAX).error(), ErrorCode::TooManyPosts);
    EXPECT_EQ(semaphore->release(0).error(), ErrorCode::InvalidParameter);
    // The refused releases changed nothing, so exactly three waits succeed below.
    EXPECT_EQ(semaphore->count(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitOne(semaphore, 0).signalled()) << i;
    EXPECT_TRUE(waitOne(semaphore, 0).timedOut());
}

TEST(NamedObjectTest, CreatingAnExistingNameOpensItWithItsState)
{
    auto first = made(Event::create(ResetMode::Manual, false, "QlpcTestEvent"));
    // A new name sets the last error to Success, which is how a caller tells it from the
    // AlreadyExists case.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::Success));
    first->set();

    // The name exists, so the mode and state passed here are ignored: the event stays manual-reset
    // and set.
    auto second = made(Event::create(ResetMode::Auto, false, "QlpcTestEvent"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::AlreadyExists));
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isSet());
    EXPECT_EQ(second->mode(), ResetMode::Manual);

    auto opened = made(Event::open("QlpcTestEvent"));
    EXPECT_EQ(opened, first);
    EXPECT_EQ(opened->name(), "QlpcTestEvent");
}

TEST(NamedObjectTest, OpenFailsForMissingNamesAndTheNameGoesWithTheLastReference)
{
    EXPECT_EQ(Mutex::open("QlpcNoSuchMutex").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::FileNotFound));

    auto semaphore = made(Semaphore::create(1, 5, "QlpcTestSemaphore"));
    auto again = made(Semaphore::open("QlpcTestSemaphore"));
    semaphore.reset();
    // The temporary reference taken here is gone at the end of the statement, leaving again as the
    // last one.
    EXPECT_TRUE(Semaphore::open("QlpcTestSemaphore").ok()) << "one reference is still held";
    again.reset();
    EXPECT_EQ(Semaphore::open("QlpcTestSemaphore").error(), ErrorCode::FileNotFound);

    // A fresh object under the old name starts from its own arguments.
    auto fresh = made(Semaphore::create(0, 5, "QlpcTestSemaphore"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ErrorCode::Success));
    // The old semaphore started with 1, so a count of 0 shows that nothing of it was carried over.
    EXPECT_EQ(fresh->count(), 0);
}

TEST(NamedObjectTest, NamesAreCaseSensitiveAndKindsDoNotMix)
{
    auto mutex = made(Mutex::create(false, "QlpcShared"));
    // A name in other letter case is simply not found, while the right name under another kind of
    // object gives InvalidHandle, for create as well as for open.
    EXPECT_EQ(Mutex::open("qlpcshared").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(Event::create(ResetMode::Manual, false, "QlpcShared").error(), ErrorCode::InvalidHandle);
    EXPECT_EQ(Event::open("QlpcShared").error(), ErrorCode::InvalidHandle);
    EXPECT_EQ(WaitableTimer::open("QlpcShared").error(), ErrorCode::InvalidHandle);
}

} // namespace
} // namespace platform::base
