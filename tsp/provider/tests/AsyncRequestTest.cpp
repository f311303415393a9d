#include <gtest/gtest.h>

#include <vector>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::FrameworkLine;

class AsyncRequestTest : public ProviderTest {};

TEST_F(AsyncRequestTest, EveryQueuedRequestAdvancesOneStepPerPumpOldestFirst)
{
    std::vector<DWORD> order;
    auto step = [&](FrameworkLine&, CAsyncRequest* r) {
        order.push_back(r->GetRequestID());
        r->SetStateTimeout(r->GetState() == 0 ? STEP_WORKING : r->GetState() + 1, 0);
    };
    line().setScript(REQUEST_DIAL, step);
    line().setScript(REQUEST_HOLD, step);
    EXPECT_EQ(line().queue(REQUEST_DIAL, 11), 11);
    EXPECT_EQ(line().queue(REQUEST_HOLD, 12), 12);
    EXPECT_EQ(line().queuedNotices(), 2u);
    line().RunAsyncRequests();
    line().RunAsyncRequests();
    EXPECT_EQ(order, (std::vector<DWORD>{11, 12, 11, 12}));
    EXPECT_EQ(line().GetRequestAt(0)->GetState(), 11u);
    EXPECT_EQ(line().GetRequestAt(1)->GetState(), 11u);
}

TEST_F(AsyncRequestTest, CompletionIsReportedOnceAndTheStepResetAfterIt)
{
    int runs = 0;
    line().setScript(REQUEST_DIAL, [&](FrameworkLine& l, CAsyncRequest* r) {
        if (++runs == 1) {
            r->SetStateTimeout(STEP_WORKING, 0);
            l.CompleteRequest(0, false);
            // The notification leaves step 0 behind: a machine that goes on sets its step anew.
            EXPECT_EQ(r->GetState(), 0u);
            EXPECT_EQ(r->GetRequestID(), 0u);
            EXPECT_TRUE(r->IsNotified());
        } else {
            r->SetResult(LINEERR_OPERATIONFAILED);
            l.CompleteRequestWithResult();
        }
    });
    line().queue(REQUEST_DIAL, 21);
    line().RunAsyncRequests();
    EXPECT_EQ(line().GetRequestCount(), 1u);
    line().RunAsyncRequests();
    EXPECT_EQ(line().GetRequestCount(), 0u);
    ASSERT_EQ(tapi.completions().size(), 1u);
    EXPECT_EQ(tapi.completions()[0].id, 21u);
    EXPECT_EQ(tapi.completions()[0].result, 0);
}

TEST_F(AsyncRequestTest, RequestIDZeroIsNeverReported)
{
    line().setScript(REQUEST_DIAL, [](FrameworkLine& l, CAsyncRequest*) { l.CompleteRequest(0, true); });
    line().queue(REQUEST_DIAL, 0);
    line().RunAsyncRequests();
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_TRUE(tapi.completions().empty());
}

TEST_F(AsyncRequestTest, AnUnknownTypeRunsNothingAndStaysUntilTheLineCloses)
{
    line().queue(37, 31);
    for (int i = 0; i < 3; ++i)
        line().RunAsyncRequests();
    EXPECT_EQ(line().GetRequestCount(), 1u);
    EXPECT_EQ(line().TSP_lineClose(), 0);
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_TRUE(tapi.completions().empty());
}

TEST_F(AsyncRequestTest, AReentrantPumpReturnsAtOnce)
{
    int runs = 0;
    line().setScript(REQUEST_DIAL, [&](FrameworkLine& l, CAsyncRequest*) {
        ++runs;
        l.RunAsyncRequests();
        l.PumpAndCollect();
    });
    line().queue(REQUEST_DIAL, 41);
    line().RunAsyncRequests();
    EXPECT_EQ(runs, 1);
}

TEST_F(AsyncRequestTest, AnExclusiveRequestIsRefusedWhileAnotherIsUnfinished)
{
    EXPECT_EQ(line().queue(REQUEST_ANSWER, 51, nullptr, true), 51);
    EXPECT_EQ(line().queue(REQUEST_DROP, 52, nullptr, true), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(line().queue(REQUEST_DIAL, 53, nullptr, false), 53);
    EXPECT_EQ(line().GetRequestCount(), 2u);
    line().setScript(REQUEST_ANSWER, [](FrameworkLine& l, CAsyncRequest*) { l.CompleteRequest(0, true); });
    line().RunAsyncRequests();
    EXPECT_EQ(line().queue(REQUEST_DROP, 54, nullptr, true), 54);
}

TEST(ElapsedTicks, WrapSafeRule)
{
    struct Case {
        uint32_t start, timeout, now;
        bool elapsed;
    } const cases[] = {
        {0xFFFFFF00, 0x200, 0xFFFFFFF0, false},
        {0xFFFFFF00, 0x200, 0x000000FF, false},
        {0xFFFFFF00, 0x200, 0x00000100, true},
        {0xFFFFFF00, 0x200, 0x00001000, true},
        {1000, 500, 1499, false},
        {1000, 500, 1500, true},
        {1000, 500, 999, true}, // the counter wrapped all the way round
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickElapsed(c.start, c.timeout, c.now), c.elapsed) << std::hex << c.start << " " << c.now;
}

class WrappingClockTest : public ::testing::Test {
protected:
    // The tick counter stands at 0xFFFFFF00 ms.
    tests::support::TestClockScope clock{int64_t{0xFFFFFF00} * 1'000'000};
};

TEST_F(WrappingClockTest, AStepTimesOutOnceTheCounterHasWrappedPastItsEnd)
{
    CAsyncRequest request(REQUEST_DIAL, 1, false);
    request.SetStateTimeout(STEP_WORKING, 0x200);
    EXPECT_EQ(request.GetStepStartTick(), 0xFFFFFF00u);
    const struct {
        int64_t advanceMs;
        bool timedOut;
    } steps[] = {{0xF0, false}, {0x10F, false}, {1, true}};
    for (const auto& s : steps) {
        clock->advanceMs(s.advanceMs);
        request.CheckTimeout();
        EXPECT_EQ(request.IsTimedOut(), s.timedOut) << std::hex << platform::base::tickCount();
    }
}

TEST_F(WrappingClockTest, MovingToAnotherStepClearsTheTimedOutMark)
{
    struct Case {
        const char* what;
        void (*beforePass)(CAsyncRequest&);
        void (*inPass)(CAsyncRequest&);
        bool timedOut;
    } const cases[] = {
        {"to the next step with a time-out", nullptr, [](CAsyncRequest& r) { r.SetStateTimeout(11, 4000); }, false},
        {"to the next step without a time-out", nullptr,
         [](CAsyncRequest& r) { r.SetStateTimeout(STEP_COMPLETE, 0); }, false},
        {"to another step", nullptr, [](CAsyncRequest& r) { r.SetState(STEP_COMPLETE); }, false},
        {"to the same step", nullptr, [](CAsyncRequest& r) { r.SetState(STEP_WORKING); }, true},
        // A sub-machine's caller keeps its own step between passes and puts the sub-machine's
        // saved step back in for its run: the sub-machine sees that its step timed out.
        {"a sub-machine's step put back", [](CAsyncRequest& r) { r.SetState(12); },
         [](CAsyncRequest& r) { r.SetState(STEP_WORKING); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAsyncRequest request(REQUEST_HOLD, 1, false);
        request.SetStateTimeout(STEP_WORKING, 100);
        if (c.beforePass)
            c.beforePass(request);
        clock->advanceMs(100);
        request.CheckTimeout();
        ASSERT_TRUE(request.IsTimedOut());
        c.inPass(request);
        EXPECT_EQ(request.IsTimedOut(), c.timedOut);
    }
}

} // namespace
} // namespace tsp::provider::testing
