// The frame's step-machine conventions over the test class: free appearances, the end of a
// feature worker's pass, and the message-waiting sub-machine with the classes' options, on the
// test clock over hsk's fake.

#include <chrono>
#include <thread>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/MessageWaiting.h"
#include "tsp/provider/pbx/frame/tests/FrameFixture.h"

namespace tsp::provider::pbx::testing {
namespace {

using tests::support::tsdiPacket;

// The default record's two appearances of "100" (address 0) and the set's Conference key.
constexpr DWORD kLine1 = 15;
constexpr DWORD kLine2 = 16;
constexpr DWORD kLine3 = 17;
constexpr DWORD kConference = 12;

template<typename Predicate>
bool eventually(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PbxStepTest : public PbxFrameTest {
protected:
    CCall* addCall(DWORD state, int button = -1, DWORD address = 0)
    {
        auto* call = new CCall(&line(), nullptr, address, button);
        line().AddCall(call);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        if (state != LINECALLSTATE_UNKNOWN)
            call->SetState(state, 0);
        return call;
    }
    void lamp(DWORD button, DWORD mode, DWORD which = 0) { line().GetVPhone()->SetLampMode(button, mode, which); }

    // The completions TAPI received for a request id.
    std::vector<LONG> completionsOf(DRV_REQUESTID id) const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == id)
                out.push_back(c.result);
        return out;
    }
};

TEST_F(PbxStepTest, AFreeAppearanceIsTheFirstAppearanceWhoseStatusLampIsOff)
{
    start();
    TestPbxLine& l = line();
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kLine1));
    lamp(kLine1, PHONELAMPMODE_FLASH);
    // The in-use lamp (lamp 1) does not count.
    lamp(kLine2, PHONELAMPMODE_STEADY, 1);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kLine2));
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), static_cast<LONG>(kLine2));
    EXPECT_EQ(l.GetAvailableAppearance(1, -1), -1);
    lamp(kLine2, PHONELAMPMODE_WINK);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), -1);
    // A bridged appearance counts; a feature key never does.
    l.GetButton(kLine3)->SetButtonFunction(line::kButtonFunctionBridgedAppearance);
    l.GetButton(kLine3)->SetAddressID(0);
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), static_cast<LONG>(kLine3));
    l.GetButton(kLine3)->SetButtonFunction(0x21);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), -1);
}

// A worker whose step 0 enters step 10 with a time-out of 1000 ms and whose step 10 does the
// case's work; every pass ends with the frame's tests.
TEST_F(PbxStepTest, EveryFeaturePassEndsWithTheFourTestsInOrder)
{
    struct Case {
        const char* what;
        bool idle;          // the watched call has gone idle
        bool timedOut;      // step 10's time-out has run out
        bool outOfService;  // the line lost its carrier
        LONG result;        // set by the step's work
        int moveOn;         // the step's work enters step 11: 1 through SetStateTimeout, 2 SetState
        bool succeed;       // the step completes the request
        std::vector<LONG> completions;
        bool cleanUp;
        std::vector<const char*> traces;
    };
    const Case cases[] = {
        {"nothing yet", false, false, false, 0, 0, false, {}, false, {}},
        {"consultation idle", true, false, false, 0, 0, false, {LONG(0x80000005)}, true,
         {"CTestPbx::processHold - Call Idled", "CTestPbx::processHold - Failed"}},
        {"timed out", false, true, false, 0, 0, false, {LONG(0x80000048)}, true,
         {"CTestPbx::processHold - Timed out", "CTestPbx::processHold - Failed"}},
        // Both apply: the later test's result stands.
        {"idle and timed out", true, true, false, 0, 0, false, {LONG(0x80000048)}, true,
         {"CTestPbx::processHold - Call Idled", "CTestPbx::processHold - Timed out"}},
        {"lost carrier", false, false, true, 0, 0, false, {LONG(0x8000002C)}, false,
         {"CTestPbx::processHold - Lost Carrier"}},
        {"lost carrier over a failure", true, true, true, LONG(0x80000049), 0, false, {LONG(0x8000002C)}, false,
         {"CTestPbx::processHold - Lost Carrier"}},
        {"a result", false, false, false, LONG(0x80000049), 0, false, {LONG(0x80000049)}, true,
         {"CTestPbx::processHold - Failed"}},
        // Leaving the timed-out step clears the mark: the machine goes on.
        {"timed out, on to the next step", false, true, false, 0, 1, false, {}, false, {}},
        {"timed out, on to another step", false, true, false, 0, 2, false, {}, false, {}},
        {"completed", false, false, false, 0, 0, true, {0}, false, {"CTestPbx::processHold - Completed!"}},
    };
    DRV_REQUESTID id = 0x500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        TestPbxLine& l = line();
        CCall* consultation = addCall(LINECALLSTATE_DIALTONE, static_cast<int>(kLine2));
        int cleanUps = 0;
        bool ended = false;
        l.holdWorker = [&](TestPbxLine& self, CAsyncRequest* request) {
            switch (request->GetState()) {
            case STEP_START: request->SetStateTimeout(STEP_WORKING, 1000); break;
            case STEP_WORKING:
                if (c.idle)
                    consultation->SetState(LINECALLSTATE_IDLE, 0);
                if (c.outOfService)
                    self.SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
                if (c.result)
                    request->SetResult(c.result);
                if (c.moveOn == 1)
                    request->SetStateTimeout(11, 0);
                if (c.moveOn == 2)
                    request->SetState(11);
                if (c.succeed)
                    self.CompleteFeature(request, "processHold");
                break;
            default: break;
            }
            ended = self.EndFeaturePass(request, "processHold", consultation, [&] { ++cleanUps; });
        };
        auto request = std::make_unique<CAsyncRequest>(REQUEST_HOLD, ++id, true);
        ASSERT_TRUE(l.QueueRequest(request));
        l.RunAsyncRequests(); // step 0
        EXPECT_FALSE(ended);
        capture.clear();
        if (c.timedOut)
            clock->advanceMs(1000);
        l.RunAsyncRequests(); // step 10
        EXPECT_EQ(completionsOf(id), c.completions);
        EXPECT_EQ(ended, !c.completions.empty());
        EXPECT_EQ(l.GetRequestCount(), c.completions.empty() ? 1u : 0u);
        EXPECT_EQ(cleanUps, c.cleanUp ? 1 : 0);
        for (const char* trace : c.traces)
            EXPECT_TRUE(logged(trace)) << trace << "\n" << capture.joined();
        if (c.traces.empty()) {
            EXPECT_FALSE(logged("CTestPbx::processHold")) << capture.joined();
        }
        provider.reset();
    }
}

// --- Message waiting --------------------------------------------------------------------------

class PbxMwiTest : public PbxStepTest {
protected:
    // The provider with line 0 open: its channel thread pumps the requests on the test clock.
    void startOpen(const PbxClassInfo& info = kInfo)
    {
        start(u"TestSet", info);
        ASSERT_TRUE(clock->waitForSleepers(1)); // the provider's global thread
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_TRUE(clock->waitForSleepers(kSleepers));
        fake().clearCalls();
    }
    // The message-waiting call as the device-specific request makes it: no appearance yet,
    // address 0, selected.
    CCall* mwiCall(bool select = true)
    {
        CCall* call = addCall(LINECALLSTATE_UNKNOWN);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }
    void queueMwi(CCall* call, DWORD state = TSDI_MWI_ON)
    {
        auto request = std::make_unique<CAsyncRequest>(REQUEST_DEVSPECIFIC, ++m_id, true);
        request->SetCall(call);
        request->SetParams(std::make_unique<CMessageWaitingRequest>(u"4002", state));
        ASSERT_TRUE(line().QueueRequest(request));
    }
    DRV_REQUESTID id() const { return m_id; }
    // One idle pass of the channel thread.
    void pass(int64_t ms = channel::kIdlePassMs)
    {
        clock->advanceMs(ms);
        ASSERT_TRUE(clock->waitForSleepers(kSleepers));
    }
    bool completed() const { return !completionsOf(m_id).empty(); }
    bool waitCompleted() { return eventually([&] { return completed(); }); }
    size_t sent() const { return fake().count("TSDI_SetMessageWaiting"); }
    CHardwareInstance& channel0() const { return *provider->channel(0); }
    CAsyncRequest* request() const { return line().GetRequestCount() ? line().GetRequestAt(0) : nullptr; }

    static constexpr size_t kSleepers = 2; // the channel thread and the global thread
    DRV_REQUESTID m_id = 0x700;
};

TEST_F(PbxMwiTest, ARefusalBeforeTheRequestIsSentFailsIt)
{
    struct Case {
        const char* what;
        void (*arrange)(TestPbxLine&);
        bool selected;
        LONG result;
        const char* trace;
    };
    const Case cases[] = {
        {"no free appearance",
         [](TestPbxLine& l) {
             l.GetVPhone()->SetLampMode(kLine1, PHONELAMPMODE_STEADY);
             l.GetVPhone()->SetLampMode(kLine2, PHONELAMPMODE_FLASH);
         },
         true, LONG(0x80000010), "CTestPbx::processMWI - No free appearance!"},
        // The Conference key made an appearance: it has no board button id.
        {"no board button id",
         [](TestPbxLine& l) {
             l.GetButton(kConference)->SetButtonFunction(line::kButtonFunctionCallAppearance);
             l.GetButton(kConference)->SetAddressID(0);
         },
         true, LONG(0x80000048), "CTestPbx::processMWI - Bad key conversion!"},
        {"another call selected", [](TestPbxLine&) {}, false, LONG(0x80000048),
         "not selected call, exiting"},
        {"a class's refusal", [](TestPbxLine& l) { l.mwiRefusal = LINEERR_OPERATIONUNAVAIL; }, true,
         LONG(0x80000049), "CTestPbx::processMWI - Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOpen();
        c.arrange(line());
        CCall* call = mwiCall(c.selected);
        if (!c.selected)
            line().SetSelectedCall(addCall(LINECALLSTATE_CONNECTED, static_cast<int>(kLine3)));
        queueMwi(call);
        ASSERT_TRUE(waitCompleted());
        EXPECT_EQ(completionsOf(id()), std::vector<LONG>{c.result});
        EXPECT_TRUE(logged(c.trace)) << capture.joined();
        EXPECT_TRUE(logged("CTestPbx::processMWI - mwi start"));
        EXPECT_EQ(sent(), 0u);
        EXPECT_EQ(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
        provider.reset();
    }
}

TEST_F(PbxMwiTest, TheSetsCompletionEndsTheRequest)
{
    startOpen();
    CCall* call = mwiCall();
    queueMwi(call, TSDI_MWI_OFF);
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    ASSERT_TRUE(clock->waitForSleepers(kSleepers));
    const auto calls = fake().calls("TSDI_SetMessageWaiting");
    // The first free appearance carries it: Line 1, board button 0.
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{0, TSDI_MWI_OFF}));
    EXPECT_EQ(calls[0].text, "4002");
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLine1));
    EXPECT_TRUE(logged("CTestPbx::processMWI - mwi in progress"));
    EXPECT_NE(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
    EXPECT_TRUE(channel0().RequestInProgress());
    EXPECT_TRUE(line().selectedCallInMwi());
    pass(5000);
    EXPECT_FALSE(completed());

    EXPECT_EQ(fake().deliverAnswers(0), 1u);
    ASSERT_TRUE(waitCompleted());
    EXPECT_EQ(completionsOf(id()), std::vector<LONG>{0});
    EXPECT_TRUE(logged("CTestPbx::processMWI - MWI finished waiting!"));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_FALSE(channel0().RequestInProgress());
}

TEST_F(PbxMwiTest, ARefusedRequestFailsWithTheMarkCleared)
{
    startOpen();
    fake().setResult("TSDI_SetMessageWaiting", TSDI_FAILURE);
    CCall* call = mwiCall();
    queueMwi(call);
    ASSERT_TRUE(waitCompleted());
    EXPECT_EQ(completionsOf(id()), std::vector<LONG>{LONG(0x80000048)});
    EXPECT_TRUE(logged("CTestPbx::processMWI - TSDI_FAILURE"));
    EXPECT_EQ(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
    EXPECT_FALSE(channel0().RequestInProgress());
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 0u);
}

// The set never completes the request: it fails at 10000 ms, and the line's events flow again.
TEST_F(PbxMwiTest, ACompletionThatNeverComesEndsTheWaitAtTenSeconds)
{
    startOpen();
    CCall* call = mwiCall();
    call->SetState(LINECALLSTATE_CONNECTED, 0);
    queueMwi(call);
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    ASSERT_TRUE(clock->waitForSleepers(kSleepers));
    // While the request waits, the set's displays do not reach the class.
    fake().setDisplay(0, "4002 MESSAGE");
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_DISPLAY_TEXT)));
    ASSERT_TRUE(eventually([&] { return logged("TSDI_DISPLAY_TEXT - skip due to MWI in progress"); }));
    ASSERT_TRUE(clock->waitForSleepers(kSleepers));
    pass(kMwiCompletionMs - 1);
    EXPECT_FALSE(completed());
    pass();
    ASSERT_TRUE(waitCompleted());
    EXPECT_EQ(completionsOf(id()), std::vector<LONG>{LONG(0x80000048)});
    EXPECT_TRUE(logged("CTestPbx::processMWI - Timed out!")) << capture.joined();
    EXPECT_EQ(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
    EXPECT_FALSE(channel0().RequestInProgress());
    EXPECT_FALSE(line().selectedCallInMwi());
    EXPECT_EQ(line().displays.load(), 0);
    // The next display is handled.
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_DISPLAY_TEXT)));
    ASSERT_TRUE(eventually([&] { return line().displays.load() == 1; }));

    // The completion that comes late belongs to no request: the call stays as it is.
    capture.clear();
    EXPECT_EQ(fake().deliverAnswers(0), 1u);
    ASSERT_TRUE(eventually([&] { return logged("OnMWIComplete no call waiting!"); }));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
}

TEST_F(PbxMwiTest, TheClassesOptions)
{
    // NEC: sent for whichever call came.
    {
        PbxClassInfo nec = kInfo;
        nec.mwiAnyCall = true;
        startOpen(nec);
        CCall* call = mwiCall(false);
        line().SetSelectedCall(addCall(LINECALLSTATE_CONNECTED, static_cast<int>(kLine3)));
        queueMwi(call);
        ASSERT_TRUE(eventually([&] { return sent() == 1; }));
        provider.reset();
    }
    // ROLM: no free appearance fails with 0x80000048.
    {
        PbxClassInfo rolm = kInfo;
        rolm.mwiNoAppearance = LINEERR_OPERATIONFAILED;
        startOpen(rolm);
        lamp(kLine1, PHONELAMPMODE_STEADY);
        lamp(kLine2, PHONELAMPMODE_STEADY);
        queueMwi(mwiCall());
        ASSERT_TRUE(waitCompleted());
        EXPECT_EQ(completionsOf(id()), std::vector<LONG>{LONG(0x80000048)});
        provider.reset();
    }
}

// Mitel and Optiset: a refused request or the set's failure event is followed by off hook, the
// appearance's lamp steady, on hook and the lamp off; the request then fails.
TEST_F(PbxMwiTest, TheHookRecoveryEndsInAFailure)
{
    PbxClassInfo mitel = kInfo;
    mitel.mwiHookRecovery = true;
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "failure event");
        startOpen(mitel);
        CCall* call = mwiCall();
        if (refused)
            fake().setResult("TSDI_SetMessageWaiting", TSDI_FAILURE);
        queueMwi(call);
        ASSERT_TRUE(eventually([&] { return sent() == 1; }));
        if (!refused) {
            ASSERT_TRUE(clock->waitForSleepers(kSleepers));
            ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_FAILURE_EVENT, {TSDI_FAIL_MWI})));
        }
        ASSERT_TRUE(eventually([&] { return fake().count("TSDI_SetHookState") == 1; }));
        ASSERT_TRUE(clock->waitForSleepers(kSleepers));
        EXPECT_TRUE(logged(refused ? "CTestPbx::processMWI - TSDI_FAILURE, go off-hook, on-hook!"
                                   : "CTestPbx::processMWI - MWI failed, go off-hook, on-hook!"))
            << capture.joined();
        EXPECT_EQ(fake().calls("TSDI_SetHookState")[0].args[0], uint32_t{TSDI_OFFHOOK});
        pass(kMwiRecoveryOffHookMs); // step 12
        lamp(kLine1, PHONELAMPMODE_STEADY);
        pass(); // step 13
        pass(); // on hook, step 14
        ASSERT_EQ(fake().count("TSDI_SetHookState"), 2u);
        EXPECT_EQ(fake().calls("TSDI_SetHookState")[1].args[0], uint32_t{TSDI_ONHOOK});
        EXPECT_FALSE(completed());
        lamp(kLine1, PHONELAMPMODE_OFF);
        pass();
        ASSERT_TRUE(waitCompleted());
        EXPECT_EQ(completionsOf(id()), std::vector<LONG>{LONG(0x80000048)});
        EXPECT_TRUE(logged("CTestPbx::processMWI - Failed!"));
        provider.reset();
    }
}

// A recovery step whose lamp never comes fails when its time-out runs out.
TEST_F(PbxMwiTest, ARecoveryLampThatNeverComesTimesOut)
{
    PbxClassInfo mitel = kInfo;
    mitel.mwiHookRecovery = true;
    startOpen(mitel);
    fake().setResult("TSDI_SetMessageWaiting", TSDI_FAILURE);
    queueMwi(mwiCall());
    ASSERT_TRUE(eventually([&] { return fake().count("TSDI_SetHookState") == 1; }));
    ASSERT_TRUE(clock->waitForSleepers(kSleepers));
    pass(kMwiRecoveryOffHookMs); // step 12, 4000 ms for the lamp
    pass(kMwiRecoveryLampMs - 1);
    EXPECT_FALSE(completed());
    pass();
    ASSERT_TRUE(waitCompleted());
    EXPECT_EQ(completionsOf(id()), std::vector<LONG>{LONG(0x80000048)});
    EXPECT_TRUE(logged("CTestPbx::processMWI - Timed out!"));
}

} // namespace
} // namespace tsp::provider::pbx::testing
