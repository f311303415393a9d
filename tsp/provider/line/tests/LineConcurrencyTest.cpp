// A line opened and closed again and again on one TAPI thread while hsk writes events on the
// channel's pipe and another TAPI thread uses the line: the open sends its configuration (whose
// queries are answered through the channel thread) without the device mutex, so nothing waits on
// itself, and what the threads share is guarded (run under TSan).

#include <atomic>
#include <thread>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::tsdiPacket;

TEST_F(LineTest, OpenAndCloseWhileEventsArriveAndAnotherThreadUsesTheLine)
{
    startProvider();
    fake().setAnswers(false);
    std::atomic<bool> done{false};
    std::thread events([&] {
        while (!done.load()) {
            if (!fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE, {1}), 1000))
                std::this_thread::yield();
        }
    });
    std::thread user([&] {
        while (!done.load()) {
            (void)line().GetStation();
            (void)line().FindButtonByFunction(line::kButtonFunctionMsgWaitOn);
            (void)line().IsDialComplete();
            (void)line().requestDTMFString(u"12", nullptr);
            channel().ClearDialBuffer();
            (void)line().CheckForInvalidConsCall(u"x");
        }
    });
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(open(), 0);
        auto* call = new CTSPCall(&line(), nullptr, 0, 17);
        line().AddCall(call);
        call->SetState(LINECALLSTATE_CONNECTED, 1);
        line().SetSelectedCall(call);
        EXPECT_EQ(line().CLineDevice::CanCallDrop(call), 0);
        EXPECT_EQ(line().TSP_lineClose(), 0);
        EXPECT_EQ(line().GetNumCalls(), 0u);
    }
    done = true;
    events.join();
    user.join();
    EXPECT_EQ(fake().count("TSDI_StartChannel"), 25u);
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 25u);
}

} // namespace
} // namespace tsp::provider::testing
