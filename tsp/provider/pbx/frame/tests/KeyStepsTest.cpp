// The shared feature step "press the key, wait for its steady lamp, connect the call" run as the
// test class's worker, each pass ended with the frame's tests, on the test clock over hsk's fake.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/KeySteps.h"
#include "tsp/provider/pbx/frame/tests/FrameFixture.h"

namespace tsp::provider::pbx::testing {
namespace {

constexpr DWORD kLine1 = 15; // key code 0x800E
constexpr DWORD kLine2 = 16;
constexpr LONG kFailed = LONG(0x80000048);

class KeyStepsTest : public PbxFrameTest {
protected:
    // A held call on `button` and an unhold-like request for it, run by PressKeyAndConnect.
    CCall* held(DWORD button = kLine1) { return addCall(button, LINECALLSTATE_ONHOLD); }
    DRV_REQUESTID queue(CTSPCall* call)
    {
        auto request = std::make_unique<CAsyncRequest>(REQUEST_HOLD, ++m_id, true);
        request->SetCall(call);
        EXPECT_TRUE(line().QueueRequest(request));
        return m_id;
    }
    // One pass of the line's request pump.
    void pass() { line().RunAsyncRequests(); }

    // The worker: the shared step with `options` and the key `key` (the call's by default),
    // then the end of the pass.
    void useStep(KeyConnectOptions options = {}, std::optional<LONG> key = std::nullopt)
    {
        line().holdWorker = [options, key](TestPbxLine& self, CAsyncRequest* request) {
            std::lock_guard lock(self.Mutex());
            CTSPCall* call = request->GetCall();
            const LONG button = key ? *key : (call ? call->GetButtonID() : -1);
            handled = PressKeyAndConnect(self, request, call, button, "processUnhold", options);
            self.EndFeaturePass(request, "processUnhold");
        };
    }

    static inline bool handled = false;
    DRV_REQUESTID m_id = 0x700;
};

// The lamp's modes on the way and when the wait ends, against what the step makes of them.
TEST_F(KeyStepsTest, TheKeyIsPressedAndTheCallConnectsOnceItsLampIsSteadyWithinTheBound)
{
    struct Case {
        const char* what;
        std::vector<DWORD> lamps; // the key's lamp 0 before each pass after the press
        int64_t waitMs;           // the clock moved before the last pass
        bool traceSteady;
        std::vector<LONG> completions;
        bool connected;
    };
    const Case cases[] = {
        {"steady at once", {PHONELAMPMODE_STEADY}, 0, false, {0}, true},
        {"steady after a wink", {PHONELAMPMODE_WINK, PHONELAMPMODE_STEADY}, 0, true, {0}, true},
        {"steady just before the bound", {PHONELAMPMODE_FLASH, PHONELAMPMODE_STEADY}, 3990, true, {0}, true},
        {"never steady", {PHONELAMPMODE_WINK, PHONELAMPMODE_FLASH}, 4000, false, {kFailed}, false},
        // The lamp is looked at before the pass's end tests: steady when the bound runs out still connects.
        {"steady as the bound runs out", {PHONELAMPMODE_WINK, PHONELAMPMODE_STEADY}, 4000, false, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        useStep({.lampMs = 4000, .traceSteady = c.traceSteady, .press = {}});
        CCall* call = held();
        setLamp(kLine1, PHONELAMPMODE_WINK);
        const DRV_REQUESTID id = queue(call);
        pass(); // step 0: the press
        EXPECT_EQ(presses(), std::vector<std::string>{"0x800E"});
        EXPECT_TRUE(handled);
        for (size_t i = 0; i < c.lamps.size(); ++i) {
            if (i + 1 == c.lamps.size())
                advance(c.waitMs);
            setLamp(kLine1, c.lamps[i]);
            capture.clear();
            pass();
        }
        EXPECT_EQ(replies(id), c.completions);
        EXPECT_EQ(call->GetCallState(), c.connected ? DWORD(LINECALLSTATE_CONNECTED) : DWORD(LINECALLSTATE_ONHOLD));
        if (c.connected) {
            EXPECT_EQ(call->GetCallStateMode(), DWORD(LINECONNECTEDMODE_ACTIVE));
            EXPECT_EQ(line().GetSelectedCall(), call);
            EXPECT_TRUE(logged("CTestPbx::processUnhold - Completed!")) << capture.joined();
            EXPECT_EQ(logged("Lamp steady on"), c.traceSteady) << capture.joined();
        } else {
            EXPECT_NE(line().GetSelectedCall(), call);
            EXPECT_TRUE(logged("CTestPbx::processUnhold - Timed out")) << capture.joined();
        }
        EXPECT_EQ(line().GetRequestCount(), 0u);
        provider.reset();
    }
}

// No key, a refused press or the class's own press refused: the request fails at its first step
// with nothing connected; the class's press is the one used.
TEST_F(KeyStepsTest, APressThatCannotBeMadeFailsTheRequestAtOnce)
{
    // No key for the call.
    start();
    useStep({}, -1);
    CCall* call = held();
    DRV_REQUESTID id = queue(call);
    pass();
    EXPECT_EQ(replies(id), std::vector<LONG>{kFailed});
    EXPECT_TRUE(presses().empty());
    EXPECT_EQ(call->GetCallState(), DWORD(LINECALLSTATE_ONHOLD));
    provider.reset();

    // The board refuses the press.
    start();
    useStep();
    fake().setResult("TSDI_PressButton", 0x80000001);
    call = held();
    id = queue(call);
    pass();
    EXPECT_EQ(replies(id), std::vector<LONG>{kFailed});
    EXPECT_TRUE(logged("CTestPbx::processUnhold - Failed")) << capture.joined();
    provider.reset();
    fake().setResult("TSDI_PressButton", TSDI_SUCCESS);

    // The class's own press: it gets the key; its refusal fails, its press is the only one.
    std::vector<LONG> pressed;
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        start();
        pressed.clear();
        useStep({.lampMs = 4000, .traceSteady = false, .press = [&pressed, accept](LONG key) {
                     pressed.push_back(key);
                     return accept;
                 }});
        call = held(kLine2);
        id = queue(call);
        pass();
        EXPECT_EQ(pressed, std::vector<LONG>{LONG(kLine2)});
        EXPECT_TRUE(presses().empty());
        if (!accept) {
            EXPECT_EQ(replies(id), std::vector<LONG>{kFailed});
        } else {
            EXPECT_TRUE(replies(id).empty());
            setLamp(kLine2, PHONELAMPMODE_STEADY);
            pass();
            EXPECT_EQ(replies(id), std::vector<LONG>{0});
        }
        provider.reset();
    }
}

// A class that enters step 10 itself (a soft key in place of the press) gets the wait and the
// connect; a step of its own is left to it.
TEST_F(KeyStepsTest, AClassesOwnFirstStepHandsOverToTheWait)
{
    start();
    int ownSteps = 0;
    line().holdWorker = [&ownSteps](TestPbxLine& self, CAsyncRequest* request) {
        std::lock_guard lock(self.Mutex());
        CTSPCall* call = request->GetCall();
        if (request->GetState() == STEP_START) {
            ++ownSteps;
            request->SetStateTimeout(STEP_WORKING, 4000);
        } else {
            handled = PressKeyAndConnect(self, request, call, call->GetButtonID(), "processUnhold");
        }
        self.EndFeaturePass(request, "processUnhold");
    };
    CCall* call = held();
    const DRV_REQUESTID id = queue(call);
    pass();
    EXPECT_EQ(ownSteps, 1);
    EXPECT_TRUE(presses().empty());
    pass();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(replies(id).empty());
    setLamp(kLine1, PHONELAMPMODE_STEADY);
    pass();
    EXPECT_EQ(replies(id), std::vector<LONG>{0});
    EXPECT_EQ(call->GetCallState(), DWORD(LINECALLSTATE_CONNECTED));
    provider.reset();

    // Another step is not the shared step's.
    start();
    line().holdWorker = [](TestPbxLine& self, CAsyncRequest* request) {
        std::lock_guard lock(self.Mutex());
        if (request->GetState() == STEP_START)
            request->SetStateTimeout(12, 0);
        else
            handled = PressKeyAndConnect(self, request, request->GetCall(), 15, "processUnhold");
    };
    call = held();
    queue(call);
    pass();
    handled = true;
    pass();
    EXPECT_FALSE(handled);
    EXPECT_TRUE(presses().empty());
    provider.reset();
}

} // namespace
} // namespace tsp::provider::pbx::testing
