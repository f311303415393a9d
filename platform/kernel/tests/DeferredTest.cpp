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
    void raise(int count = 1)
    {
        pending += count;
        std::function<void()> listener;
        {
            std::lock_guard lock(m_lock);
            listener = m_listener;
        }
        if (listener)
            listener();
    }
    std::atomic<int> pending{0};

private:
    std::mutex m_lock;
    std::function<void()> m_listener;
};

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
