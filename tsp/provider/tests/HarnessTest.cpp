#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/TapiRecorder.h"

namespace tests::support {
namespace {

// The recorder's waits run on the installed clock: a wait for an event that never comes ends
// when the test moves the clock past its time-out, and one that comes wakes the waiter.
TEST(TapiRecorder, WaitsEndOnTheTestClockOrWhenTheEventArrives)
{
    TestClockScope clock;
    TapiRecorder tapi;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result.store(tapi.waitForEvent(LINE_CLOSE, 200) ? 1 : 0); });
    ASSERT_TRUE(clock->waitForSleepers(1, 10000));
    clock->advanceMs(200);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    std::thread second([&] { result.store(tapi.waitForEvent(LINE_CLOSE, 200) ? 1 : 0); });
    ASSERT_TRUE(clock->waitForSleepers(1, 10000));
    tapi.lineEvent()(tapi.line(), nullptr, LINE_CLOSE, 0, 0, 0);
    second.join();
    EXPECT_EQ(result.load(), 1);

    // LINE_NEWCALL gets TAPI's handle written through its second parameter.
    HTAPICALL handle = nullptr;
    tapi.lineEvent()(tapi.line(), nullptr, LINE_NEWCALL, 1, reinterpret_cast<DWORD_PTR>(&handle), 0);
    EXPECT_NE(handle, nullptr);
    tapi.completion()(9, 0);
    EXPECT_TRUE(tapi.waitForCompletion(9, 0));
}

} // namespace
} // namespace tests::support
