// The line's event handlers on the channel thread while TAPI threads make, select, close and
// delete calls: the handlers read the call list and change the calls under the device mutex, so
// the threads never meet on a call being deleted (run under TSan).

#include <atomic>
#include <thread>

#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::tsdiPacket;

TEST_F(LineTest, EventHandlersAndTapiThreadsShareTheCallList)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    fake().setAnswers(false);
    std::atomic<bool> done{false};
    // Events that reach the selected call, its lamps, the display and the tone monitoring.
    const std::vector<std::vector<uint8_t>> packets = {
        tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {3, 0x0F, 0x80}),
        tsdiPacket(TSDI_DSP_EVENT, TSDI_TONE_RINGBACK, {0}),
        tsdiPacket(TSDI_DSP_EVENT, TSDI_CALLP_CONNECT, {0}),
        tsdiPacket(TSDI_CC_EVENT, TSDI_VOICE_STATE, {1, 2}),
        tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF, {'5'}),
        tsdiPacket(TSDI_CC_EVENT, TSDI_DISPLAY_TEXT),
        tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {1, 0x0F, 0x80}),
        tsdiPacket(TSDI_DSP_EVENT, TSDI_CALLP_BUSY, {0}),
    };
    fake().setDisplay(0, "a=4001 ANNE LEE");
    std::thread events([&] {
        for (size_t i = 0; !done.load(); ++i)
            if (!fake().inject(0, packets[i % packets.size()], 1000))
                std::this_thread::yield();
    });
    // A busy tone on a call the connect event made connected runs the hang-up sequence, whose
    // pause between off hook and on hook sleeps on the test clock while the channel thread holds
    // the line mutex. The clock is moved on while that pause is due (between the off-hook and the
    // on-hook request), so that nothing else waits for a clock that stands still.
    std::atomic<bool> closed{false};
    std::thread clockDriver([&] {
        size_t seen = 0;
        bool offHook = false;
        while (!closed.load()) {
            const auto hooks = fake().calls("TSDI_SetHookState");
            for (; seen < hooks.size(); ++seen)
                offHook = !hooks[seen].args.empty() && hooks[seen].args[0] == TSDI_OFFHOOK;
            if (offHook)
                clock->advanceMs(call::kHangUpWaitMs);
            (void)fake().waitForCalls("TSDI_SetHookState", seen + 1, 5);
        }
    });
    std::thread tapiThread([&] {
        while (!done.load()) {
            std::lock_guard lock(line().Mutex());
            CTSPCall* call = line().GetNextCall(nullptr);
            if (call) {
                line().TSP_lineCloseCall(call);
                line().RemoveCall(call);
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        std::lock_guard lock(line().Mutex());
        auto* call = new CCall(&line(), nullptr, line().GetButtonAddressID(18), 18);
        line().AddCall(call);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        call->SetState(LINECALLSTATE_PROCEEDING, 0);
        line().SetSelectedCall(call);
    }
    done = true;
    events.join();
    tapiThread.join();
    EXPECT_EQ(line().TSP_lineClose(), 0);
    closed = true;
    clockDriver.join();
    EXPECT_EQ(line().GetNumCalls(), 0u);
}

} // namespace
} // namespace tsp::provider::testing
