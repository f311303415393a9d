// DPCs, interrupts, work items and the dispatch-level check.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/Dpc.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Interrupt.h"
#include "platform/kernel/Level.h"
#include "platform/kernel/Time.h"
#include "platform/kernel/WorkItem.h"
#include "tests/support/TestClockScope.h"

using namespace platform::kernel;

namespace {

// A function whose interrupt line the test raises and lowers.
class LineFunction : public PciFunction {
public:
    PciLocation location() const override { return {}; }
    uint32_t readConfig(unsigned, unsigned) override { return 0; }
    void writeConfig(unsigned, unsigned, uint32_t) override {}
    std::vector<PciResource> resources() override { return {}; }
    std::unique_ptr<MappedRange> map(const PciResource&) override { return nullptr; }
    bool interruptAsserted() override { return pending.load() > 0; }
    void setInterruptListener(std::function<void()> listener) override
    {
        std::lock_guard lock(m_lock);
        m_listener = std::move(listener);
    }
    // What the function's own time line does (raiseHere) and what a host access does (raise,
    // lower): only the former lets the listener service the line on the calling thread.
    bool mayServiceInterruptHere() override { return t_here; }
    void raise(int count = 1)
    {
        pending += count;
        callListener(false);
    }
    void raiseHere()
    {
        ++pending;
        callListener(true);
    }
    void lower()
    {
        --pending;
        callListener(false);
    }
    std::atomic<int> pending{0};

private:
    void callListener(bool here)
    {
        std::function<void()> listener;
        {
            std::lock_guard lock(m_lock);
            listener = m_listener;
        }
        const bool saved = t_here;
        t_here = here;
        if (listener)
            listener();
        t_here = saved;
    }
    static thread_local bool t_here;
    std::mutex m_lock;
    std::function<void()> m_listener;
};

thread_local bool LineFunction::t_here = false;

template<typename Predicate>
bool eventually(Predicate predicate)
{
    for (int i = 0; i < 5000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

TEST(DpcTest, InsertWhileQueuedIsRefusedAndSameKindNeverOverlaps)
{
    DpcThread thread;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    std::atomic<bool> dispatchLevel{true};
    std::mutex gate;
    gate.lock();
    Dpc blocker;
    blocker.initialize(thread, [&] {
        gate.lock();
        gate.unlock();
    });
    Dpc dpc;
    dpc.initialize(thread, [&] {
        if (++inside > 1)
            ++overlaps;
        dispatchLevel = dispatchLevel && atDispatchLevel();
        ++runs;
        --inside;
    });
    ASSERT_TRUE(blocker.insert());
    EXPECT_TRUE(dpc.insert());
    EXPECT_FALSE(dpc.insert()); // still queued behind the blocker
    gate.unlock();
    thread.flush();
    EXPECT_EQ(runs.load(), 1);

    std::vector<std::thread> inserters;
    for (int t = 0; t < 4; ++t)
        inserters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                (void)dpc.insert();
        });
    for (auto& inserter : inserters)
        inserter.join();
    thread.flush();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(dispatchLevel.load());
    EXPECT_FALSE(atDispatchLevel());
}

TEST(InterruptTest, ServiceRoutineAndSynchronizeNeverOverlap)
{
    auto function = std::make_shared<LineFunction>();
    Interrupt interrupt;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> serviced{0};
    uint32_t shared = 0; // guarded only by the interrupt lock: TSan checks the claim
    ASSERT_EQ(interrupt.connect(function,
                                [&] {
                                    if (function->pending.load() == 0)
                                        return false;
                                    if (++inside > 1)
                                        ++overlaps;
                                    ++shared;
                                    --function->pending;
                                    ++serviced;
                                    --inside;
                                    return true;
                                }),
              STATUS_SUCCESS);
    constexpr int kInterrupts = 3000;
    std::thread board([&] {
        for (int i = 0; i < kInterrupts; ++i)
            function->raise();
    });
    for (int i = 0; i < kInterrupts; ++i)
        interrupt.synchronize([&] {
            if (++inside > 1)
                ++overlaps;
            ++shared;
            --inside;
        });
    board.join();
    ASSERT_TRUE(eventually([&] { return serviced.load() == kInterrupts; }));
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(interrupt.synchronize([&] { return shared == 2 * kInterrupts; }));
    interrupt.disconnect();
    EXPECT_FALSE(interrupt.connected());
}

// The line's thread runs the DPCs its routines queue: they must still exclude the DPC thread's
// own runs, be free to synchronise with the interrupt, and be over once disconnect returns.
TEST(InterruptTest, DpcsQueuedByTheServiceRoutineNeverOverlapAndEndBeforeDisconnectReturns)
{
    auto function = std::make_shared<LineFunction>();
    DpcThread dpcThread;
    Interrupt interrupt;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    std::atomic<bool> dispatchLevel{true};
    std::atomic<bool> disconnected{false};
    std::atomic<int> runsAfterDisconnect{0};
    // A DPC queued before the disconnect may still run on the device's DPC thread afterwards (the
    // driver flushes them after disconnecting); what must not happen is one running on the
    // line's thread, which the disconnect waits for.
    std::atomic<bool> recordThread{true};
    std::thread::id dpcThreadId;
    Dpc dpc;
    dpc.initialize(dpcThread, [&] {
        if (recordThread) {
            dpcThreadId = std::this_thread::get_id();
            return;
        }
        if (++inside > 1)
            ++overlaps;
        dispatchLevel = dispatchLevel && atDispatchLevel();
        interrupt.synchronize([] {});
        if (disconnected && std::this_thread::get_id() != dpcThreadId)
            ++runsAfterDisconnect;
        ++runs;
        --inside;
    });
    (void)dpc.insert();
    dpcThread.flush();
    recordThread = false;
    ASSERT_EQ(interrupt.connect(function,
                                [&] {
                                    if (function->pending.load() == 0)
                                        return false;
                                    --function->pending;
                                    (void)dpc.insert();
                                    return true;
                                }),
              STATUS_SUCCESS);
    constexpr int kInterrupts = 2000;
    std::thread board([&] {
        for (int i = 0; i < kInterrupts; ++i)
            function->raise();
    });
    for (int i = 0; i < kInterrupts; ++i)
        (void)dpc.insert();
    board.join();
    ASSERT_TRUE(eventually([&] { return function->pending.load() == 0; }));
    dpcThread.flush();
    // Its DPC may still be running on the line's thread when disconnect is called.
    function->raise();
    interrupt.disconnect();
    disconnected = true;
    dpcThread.flush();
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(runsAfterDisconnect.load(), 0);
    EXPECT_TRUE(dispatchLevel.load());
}

// A raise from the function's own time line is serviced on that thread, DPCs included; the
// routine's own register write (a nested listener call) and a raise while another pass runs
// wake the line's thread instead; a disconnect waits for a pass on the time line's thread.
TEST(InterruptTest, TheFunctionsOwnTimeLineServicesTheLineItself)
{
    auto function = std::make_shared<LineFunction>();
    DpcThread dpcThread;
    Interrupt interrupt;
    std::mutex gate;
    std::atomic<bool> holdInRoutine{false};
    std::atomic<bool> inRoutine{false};
    std::atomic<int> serviced{0};
    std::atomic<std::thread::id> routineThread{};
    std::atomic<std::thread::id> dpcRan{};
    Dpc dpc;
    dpc.initialize(dpcThread, [&] { dpcRan = std::this_thread::get_id(); });
    ASSERT_EQ(interrupt.connect(function,
                                [&] {
                                    if (function->pending.load() == 0)
                                        return false;
                                    routineThread = std::this_thread::get_id();
                                    if (holdInRoutine) {
                                        inRoutine = true;
                                        std::lock_guard wait(gate);
                                    }
                                    function->lower(); // a host write from inside the pass
                                    (void)dpc.insert();
                                    ++serviced;
                                    return true;
                                }),
              STATUS_SUCCESS);

    std::thread::id boardId;
    std::thread board([&] {
        boardId = std::this_thread::get_id();
        function->raiseHere();
    });
    board.join();
    EXPECT_EQ(serviced.load(), 1) << "serviced before the raise returned";
    EXPECT_EQ(routineThread.load(), boardId);
    EXPECT_EQ(dpcRan.load(), boardId);

    function->raise(); // a host access: the line's own thread
    ASSERT_TRUE(eventually([&] { return serviced.load() == 2; }));
    EXPECT_NE(routineThread.load(), std::this_thread::get_id());
    EXPECT_NE(routineThread.load(), boardId);

    // A pass runs on the line's thread: the time line's raise does not wait for it, and its
    // interrupt is serviced all the same.
    gate.lock();
    holdInRoutine = true;
    function->raise();
    ASSERT_TRUE(eventually([&] { return inRoutine.load(); }));
    holdInRoutine = false;
    std::thread busy([&] { function->raiseHere(); });
    busy.join();
    gate.unlock();
    ASSERT_TRUE(eventually([&] { return serviced.load() == 4 && function->pending.load() == 0; }));

    // A disconnect waits for the pass the time line is running.
    gate.lock();
    inRoutine = false;
    holdInRoutine = true;
    std::thread held([&] { function->raiseHere(); });
    ASSERT_TRUE(eventually([&] { return inRoutine.load(); }));
    std::atomic<bool> disconnected{false};
    std::thread disconnecting([&] {
        interrupt.disconnect();
        disconnected = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // only to give a wrong return its chance
    EXPECT_FALSE(disconnected.load());
    gate.unlock();
    held.join();
    disconnecting.join();
    EXPECT_TRUE(disconnected.load());
    EXPECT_EQ(serviced.load(), 5);
    dpcThread.flush();
}

TEST(InterruptTest, UnclaimedAssertionCountsAsSpuriousAndConnectCanFail)
{
    auto function = std::make_shared<LineFunction>();
    Interrupt first;
    Interrupt second;
    ASSERT_EQ(first.connect(function, [] { return false; }), STATUS_SUCCESS);
    ASSERT_EQ(second.connect(function, [] { return false; }), STATUS_SUCCESS);
    function->raise();
    EXPECT_TRUE(eventually([&] { return first.spuriousCount() >= 1; }));
    EXPECT_GE(second.serviceCount(), 1u); // both routines on the shared line were asked
    function->pending = 0;
    first.disconnect();
    second.disconnect();

    faults().interruptConnect.failNext();
    Interrupt refused;
    EXPECT_EQ(refused.connect(function, [] { return true; }), STATUS_INSUFFICIENT_RESOURCES);
    faults().resetAll();
}

TEST(WorkItemTest, AllocationCanFailAndQueuedItemsRunAtPassiveLevel)
{
    faults().workItem.failNext();
    EXPECT_EQ(WorkItem::allocate(nullptr), nullptr);
    auto item = WorkItem::allocate(nullptr);
    ASSERT_NE(item, nullptr);
    std::atomic<bool> ran{false};
    std::atomic<bool> passive{false};
    item->queue([&] {
        passive = !atDispatchLevel();
        ran = true;
    });
    item.reset(); // the queue keeps the item until it has run
    WorkQueue::delayed().drain();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(passive.load());
    faults().resetAll();
}

TEST(TimeTest, DelayRunsOnTheProcessClock)
{
    tests::support::TestClockScope clock;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        delayExecution(200);
        done = true;
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(199);
    EXPECT_FALSE(done.load());
    clock->advanceMs(1);
    waiter.join();
    EXPECT_TRUE(done.load());
}

TEST(LevelTest, WaitAtDispatchLevelAborts)
{
    if (!levelChecksEnabled())
        GTEST_SKIP() << "level checks are compiled out of this build";
    EXPECT_DEATH(
        {
            DispatchLevelScope level;
            delayExecution(1);
        },
        "dispatch level");
}

} // namespace
