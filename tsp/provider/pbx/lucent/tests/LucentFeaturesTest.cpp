// CATT7400's feature step machines on the fake hsk: the keys they press, the lamps and states
// they wait for, the time-outs on the test clock, and what each request ends with.

#include "tsp/provider/pbx/lucent/tests/LucentFixture.h"

namespace tsp::provider::pbx::lucent::testing {
namespace {

// Each request the tests send carries this one id, and completion() looks for it alone. A test
// that sends a second request has to clear tapi first, or it reads the first one's answer.
constexpr DRV_REQUESTID kRequest = 0x51;

// Starts each test with one active call, c1, on CA1 with both lamps steady and nothing yet
// recorded as pressed. A test then queues a request, plays the set by changing lamps or moving the
// clock, and runs the pump by hand.
class LucentFeaturesTest : public LucentTest {
protected:
    void SetUp() override
    {
        LucentTest::SetUp();
        // From here lamp() pumps after the phone has taken the mode and before the class sees the
        // raw record, so a worker can act on a lamp before the line's own lamp handling does.
        m_pumpFirst = true;
        start();
        c1 = addCall(LINECALLSTATE_CONNECTED, kCA1);
        c1->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        // Set straight on the phone, not through lamp(), so no raw record reaches the line and no
        // pump pass runs during the set-up.
        phone().SetLampMode(kCA1, PHONELAMPMODE_STEADY, 0);
        phone().SetLampMode(kCA1, PHONELAMPMODE_STEADY, 1);
        fake().clearCalls();
    }

    // Puts the request straight on the line's queue, past the TSP entry points, so a test meets
    // the step machine and not the checks in front of it. The raw pointer is taken before
    // QueueRequest gets the owning pointer by reference.
    CAsyncRequest* queue(DWORD type, CTSPCall* call, std::unique_ptr<CRequestParams> params)
    {
        auto request = std::make_unique<CAsyncRequest>(type, kRequest, true);
        request->SetParams(std::move(params));
        request->SetCall(call);
        CAsyncRequest* raw = request.get();
        EXPECT_TRUE(line().QueueRequest(request));
        return raw;
    }
    // One pump pass, as the channel thread runs it after an event.
    void pass() { line().PumpAndCollect(); }
    // The clock moves first and the pass comes after, so a step sees its time-out in this very
    // pass. Moving the clock alone completes nothing.
    void passFor(int64_t ms)
    {
        advance(ms);
        pass();
    }
    // An empty optional means not answered yet, which differs from an answer of 0. So
    // EXPECT_FALSE(completion()) says the request is still open, whatever its later result.
    std::optional<LONG> completion() const
    {
        for (const auto& c : tapi.completions())
            if (c.id == kRequest)
                return c.result;
        return std::nullopt;
    }
    // Turns the fake's calls into short texts in the order they were made, and skips those that
    // are neither key, hook nor dial. Keys print in hex, so an argument of 0x800A reads "key
    // 800A".
    std::vector<std::string> pressed() const
    {
        std::vector<std::string> out;
        for (const auto& c : fake().calls()) {
            char text[32];
            if (c.name == "TSDI_PressButton" && !c.args.empty())
                std::snprintf(text, sizeof text, "key %X", c.args[0]);
            else if (c.name == "TSDI_SetHookState" && !c.args.empty())
                std::snprintf(text, sizeof text, c.args[0] == TSDI_OFFHOOK ? "off hook" : "on hook");
            else if (c.name == "TSDI_Dial")
                std::snprintf(text, sizeof text, "dial %s", c.text.c_str());
            else
                continue;
            out.push_back(text);
        }
        return out;
    }
    // Gives the call's posted states, oldest first, as decimal "state/mode". LINECALLSTATE_IDLE is
    // 1, so an idle event without a mode reads "1/0". A state posted twice shows twice, which the
    // tests on repeated posts count on.
    std::vector<std::string> statesOf(const CTSPCall* call) const
    {
        std::vector<std::string> out;
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == call->GetTapiCall())
                out.push_back(std::to_string(e.p1) + "/" + std::to_string(e.p2));
        return out;
    }
    // A consultation call as it is before the PBX has given it a place: no address (0xFFFFFFFF),
    // no button (-1) and a request pending. The worker under test has to fill these in or remove
    // the call.
    CCall* consultation()
    {
        auto* call = new CCall(&line(), nextTapiCall(), 0xFFFFFFFF, -1);
        line().AddCall(call);
        call->SetRequestPending(true);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        return call;
    }
    // With a consultation call this serves the setup and complete transfers; with digits and no
    // such call it serves the blind transfer.
    std::unique_ptr<CTransferParams> transfer(CTSPCall* consult = nullptr, std::u16string digits = {})
    {
        auto p = std::make_unique<CTransferParams>();
        p->consultCall = consult;
        p->transferButton = kRowTransfer;
        p->digits = std::move(digits);
        return p;
    }
    std::unique_ptr<CConferenceParams> conference(CTSPCall* conf, CTSPCall* consult)
    {
        auto p = std::make_unique<CConferenceParams>();
        p->confCall = conf;
        p->consultCall = consult;
        p->conferenceButton = kRowConference;
        return p;
    }
    // The PBX's answer to Transfer or Conference: CA1 flutters, CA2's lamps go steady in
    // ascending id order (in-use first).
    void consultationSeized()
    {
        lamp(inUseLamp(kCA1), PHONELAMPMODE_OFF);
        lamp(statusLamp(kCA1), PHONELAMPMODE_FLUTTER);
        // A pass of its own, so the worker has dealt with CA1's flutter before CA2 lights up and
        // can be taken as the consultation's appearance.
        pass();
        lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
        lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
        pass();
    }

    CCall* c1 = nullptr;
};

// The seize under lineAnswer: the key, its status lamp steady, off hook; a seize whose lamp never
// comes goes on hook itself (an answer's; a make call's is undone by ReleaseFailedCall).
TEST_F(LucentFeaturesTest, AnAnswerSeizesTheAppearance)
{
    struct Case {
        bool lampComes;
        LONG result;
        std::vector<std::string> board;
    } cases[] = {
        {true, 0, {"key 8010", "off hook"}},
        {false, LINEERR_OPERATIONFAILED, {"key 8010", "on hook"}},
    };
    // Both cases run on the same fixture, so the end of the loop body must put CA2, the offered
    // call and the log back as they were.
    for (const Case& c : cases) {
        tapi.clear();
        line().SetSelectedCall(nullptr);
        // The flashing status lamp is what creates the offered call; the test adds none itself.
        lamp(statusLamp(kCA2), PHONELAMPMODE_FLASH);
        ASSERT_EQ(callsOn(kCA2).size(), 1u);
        CTSPCall* offered = callsOn(kCA2)[0];
        fake().clearCalls();
        ASSERT_EQ(line().TSP_lineAnswer(kRequest, offered, nullptr, 0), static_cast<LONG>(kRequest));
        pass();
        pass(); // the seize presses the key
        if (c.lampComes) {
            lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
            lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
            pass();
            pass();
        } else {
            // The passes above use no clock time, so 3999 ms is just short of the 4000 ms lamp
            // wait and the next 2 ms go past it.
            passFor(3999);
            EXPECT_FALSE(completion());
            passFor(2);
        }
        EXPECT_EQ(completion(), c.result) << c.lampComes;
        EXPECT_EQ(pressed(), c.board) << c.lampComes;
        EXPECT_EQ(logged("CATT7400::processSeizeAppearance COMPLETE"), c.lampComes);
        if (c.lampComes)
            EXPECT_EQ(offered->GetCallState(), LINECALLSTATE_CONNECTED);
        else
            EXPECT_TRUE(logged("CATT7400::processSeizeAddress - Timed out!"));
        // CA2 goes dark and its call is closed, so the next case's flash again yields exactly one
        // call there.
        lamp(inUseLamp(kCA2), PHONELAMPMODE_OFF);
        lamp(statusLamp(kCA2), PHONELAMPMODE_OFF);
        line().TSP_lineCloseCall(offered);
        pass();
        // Without this the COMPLETE line of the first case would still be found in the second,
        // where it must be absent.
        capture.clear();
    }
}

TEST_F(LucentFeaturesTest, HoldWaitsForTheWinkAndUnholdSettles)
{
    queue(REQUEST_HOLD, c1, nullptr);
    pass();
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 800A"});
    // The in-use lamp going out is not enough for a hold; the request stays open until the status
    // lamp winks.
    lamp(inUseLamp(kCA1), PHONELAMPMODE_OFF);
    pass();
    EXPECT_FALSE(completion());
    lamp(statusLamp(kCA1), PHONELAMPMODE_WINK);
    pass();
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_ONHOLD);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_TRUE(logged("CATT7400::processHold - Completed!"));

    // The unhold uses the same request id, so the hold's 0 must go before completion() is asked
    // again.
    tapi.clear();
    fake().clearCalls();
    queue(REQUEST_UNHOLD, c1, nullptr);
    pass();
    lamp(inUseLamp(kCA1), PHONELAMPMODE_STEADY);
    lamp(statusLamp(kCA1), PHONELAMPMODE_STEADY);
    pass();
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(c1->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), c1);
    EXPECT_EQ(pressed(), (std::vector<std::string>{"key 800E", "off hook"}));
    // The call is already connected and selected, but the request is answered only after a
    // settling time of 1000 ms: still open at 999, done at 1001.
    passFor(999);
    EXPECT_FALSE(completion());
    passFor(2);
    EXPECT_EQ(completion(), 0);
}

TEST_F(LucentFeaturesTest, HoldFailsWhenTheLampStaysSteady)
{
    // No lamp changes in this test, so CA1 keeps the steady lamps from SetUp and only the 4000 ms
    // time-out can end the hold.
    queue(REQUEST_HOLD, c1, nullptr);
    pass();
    passFor(3999);
    EXPECT_FALSE(completion());
    passFor(2);
    EXPECT_EQ(completion(), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(logged("CATT7400::processHold - Timed out"));
}

TEST_F(LucentFeaturesTest, SetupTransferTakesTheAppearanceThePbxSeized)
{
    CCall* c2 = consultation();
    queue(REQUEST_SETUPTRANSFER, c1, transfer(c2));
    pass();
    // While the line watches, a newly lit appearance is taken for the consultation call and gets
    // no call of its own.
    EXPECT_TRUE(line().IsWatching());
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 8008"});
    consultationSeized();
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(c2->GetButtonID(), kCA2);
    // The call was made with address 0xFFFFFFFF, so 0 shows that the worker filled in the address
    // along with the button.
    EXPECT_EQ(c2->GetAddressID(), 0u);
    EXPECT_EQ(line().GetSelectedCall(), c2);
    EXPECT_FALSE(line().IsWatching());
    // No call was made for CA2 while watching.
    EXPECT_EQ(callsOn(kCA2).size(), 1u);
    // Dial tone never comes: after 3000 ms the request succeeds all the same.
    passFor(2999);
    EXPECT_FALSE(completion());
    passFor(2);
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(c2->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_FALSE(c2->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_TRUE(logged("Timed out waiting for Dialtone."));
    EXPECT_EQ(statesOf(c2).back(), std::to_string(LINECALLSTATE_DIALTONE) + "/" +
                                       std::to_string(LINEDIALTONEMODE_UNAVAIL));
}

TEST_F(LucentFeaturesTest, SetupTransferWithoutAnAppearanceTakesTheFirstCallBack)
{
    CCall* c2 = consultation();
    queue(REQUEST_SETUPTRANSFER, c1, transfer(c2));
    pass();
    // CA1 flutters, so the PBX took the Transfer key, but CA2 never lights. This is a time-out in
    // the second wait, not the first.
    lamp(statusLamp(kCA1), PHONELAMPMODE_FLUTTER);
    pass();
    passFor(4001);
    EXPECT_EQ(completion(), LINEERR_OPERATIONFAILED);
    EXPECT_FALSE(line().HasCall(c2));
    // 800E is CA1's own key, the one the unhold test presses too: pressing it takes the first
    // party back after the consultation call has been removed.
    EXPECT_EQ(pressed(), (std::vector<std::string>{"key 8008", "key 800E"}));
    EXPECT_FALSE(line().IsWatching());
}

TEST_F(LucentFeaturesTest, ALostCarrierEndsAWorkerAtOnce)
{
    CCall* c2 = consultation();
    queue(REQUEST_SETUPTRANSFER, c1, transfer(c2));
    pass();
    lamp(statusLamp(kCA1), PHONELAMPMODE_FLUTTER);
    pass();
    // The clock does not move here, so the next pass ends the request because of the line's state
    // and not by a time-out. Nor is CA1's key pressed to take the call back.
    line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
    pass();
    EXPECT_EQ(completion(), LINEERR_INVALLINESTATE);
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 8008"});
    EXPECT_FALSE(line().IsWatching());
    // Back in service, a steady lamp on an idle appearance makes a call again.
    line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    // Proves that the watch was really given up: were it still on, this lamp would make no call
    // and the count would be 0.
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(callsOn(kCA2).size(), 1u);
}

TEST_F(LucentFeaturesTest, ABlindTransferThatFailsPostsTheCallsStateAgain)
{
    queue(REQUEST_BLINDTRANSFER, c1, transfer(nullptr, u"4001"));
    pass();
    consultationSeized();
    // Dial tone is not detected: the configured line dials after 3000 ms.
    passFor(3001);
    EXPECT_EQ(pressed(), (std::vector<std::string>{"key 8008", "dial 4001"}));
    // Plays the end of dialling. One more second must pass before the worker presses Transfer a
    // second time to hand the call over.
    line().OnDialComplete(true);
    pass();
    passFor(1001);
    EXPECT_EQ(pressed().back(), "key 8008");
    EXPECT_TRUE(c1->GetFlags() & CALLFLAG_REQUESTPENDING);
    // Counted before the time-out, so the check below shows that the failure posts exactly one
    // more event, although the call's state has not changed.
    const size_t before = statesOf(c1).size();
    // The far end is busy: the lamps stay lit.
    passFor(4001);
    EXPECT_EQ(completion(), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(pressed().back(), "key 800E");
    EXPECT_FALSE(c1->GetFlags() & CALLFLAG_REQUESTPENDING);
    ASSERT_EQ(statesOf(c1).size(), before + 1) << ::testing::PrintToString(statesOf(c1)) << capture.joined();
    EXPECT_EQ(statesOf(c1).back(), std::to_string(LINECALLSTATE_ONHOLDPENDTRANSFER) + "/0");
}

TEST_F(LucentFeaturesTest, ABlindTransferEndsWhenBothLampsGoOut)
{
    queue(REQUEST_BLINDTRANSFER, c1, transfer(nullptr, u"4001"));
    pass();
    consultationSeized();
    passFor(3001);
    line().OnDialComplete(true);
    pass();
    passFor(1001);
    // Success needs both appearances dark: the consultation's lamps on CA2 and the held party's on
    // CA1.
    lamp(inUseLamp(kCA2), PHONELAMPMODE_OFF);
    lamp(statusLamp(kCA2), PHONELAMPMODE_OFF);
    lamp(statusLamp(kCA1), PHONELAMPMODE_OFF);
    pass();
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(pressed().back(), "on hook");
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(statesOf(c1).back(), std::to_string(LINECALLSTATE_IDLE) + "/0");
    EXPECT_FALSE(c1->GetFlags() & CALLFLAG_REQUESTPENDING);
}

TEST_F(LucentFeaturesTest, ACompleteTransferWithOneLampLeftPostsBothStatesAgain)
{
    CCall* c2 = consultation();
    // The state after a finished setup transfer, built by hand: c2 rings out on CA2, c1 is held on
    // CA1, and both are marked pending before the request is queued.
    c2->SetButtonID(kCA2);
    c2->SetRequestPending(false);
    c2->SetState(LINECALLSTATE_RINGBACK, 0);
    phone().SetLampMode(kCA2, PHONELAMPMODE_STEADY, 0);
    c1->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    c1->SetRequestPending(true);
    c2->SetRequestPending(true);
    queue(REQUEST_COMPLETETRANSFER, c1, transfer(c2));
    pass();
    // Only CA1 goes dark. That idles c1 at once, but CA2 stays lit, so the request still runs into
    // its time-out and fails.
    lamp(statusLamp(kCA1), PHONELAMPMODE_OFF);
    pass();
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(logged("processCompleteTransfer,idled orig call"));
    passFor(4001);
    EXPECT_EQ(completion(), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(statesOf(c1).back(), std::to_string(LINECALLSTATE_IDLE) + "/0");
    EXPECT_EQ(statesOf(c2).back(), std::to_string(LINECALLSTATE_RINGBACK) + "/0");
    EXPECT_FALSE(c2->GetFlags() & CALLFLAG_REQUESTPENDING);
}

TEST_F(LucentFeaturesTest, AConferenceIsSetUpAndJoined)
{
    auto* conf = new CCall(&line(), nextTapiCall(), 0xFFFFFFFF, -1);
    line().AddCall(conf);
    conf->SetRequestPending(true);
    CCall* c3 = consultation();
    queue(REQUEST_SETUPCONFERENCE, c1, conference(conf, c3));
    pass();
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 8006"});
    // The conference call takes over the first party's appearance in the first step, before the
    // PBX has answered the key.
    EXPECT_EQ(conf->GetButtonID(), kCA1);
    consultationSeized();
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(c3->GetButtonID(), kCA2);
    // Clears the last tone event, so the dial tone can only come from c3's own state set next. The
    // clock stands still, so the time-out cannot be what completes the request.
    line().SetLastDspEvent(0);
    c3->SetState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_INTERNAL);
    pass();
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(conf->GetOrigin(), LINECALLORIGIN_CONFERENCE);
    EXPECT_EQ(c1->GetConferenceCall(), conf);
    EXPECT_EQ(c3->GetConferenceCall(), conf);
    // The mode found on the call is kept; the setup transfer that timed out above posts
    // LINEDIALTONEMODE_UNAVAIL instead.
    EXPECT_EQ(c3->GetCallStateMode(), LINEDIALTONEMODE_INTERNAL);
    EXPECT_TRUE(logged("Dialtone detected in state machine."));
    EXPECT_TRUE(logged("GetNumCallsInConference=2"));

    // The party answers; Conference joins it, the conference moves onto CA2 and CA1 goes dark.
    c3->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    tapi.clear();
    fake().clearCalls();
    queue(REQUEST_ADDTOCONFERENCE, conf, conference(conf, c3));
    pass();
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 8006"});
    // CA1 going dark is the sign of the join. The conference and its first member then both move
    // from CA1 to CA2, where c3 already is.
    lamp(statusLamp(kCA1), PHONELAMPMODE_OFF);
    pass();
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(conf->GetButtonID(), kCA2);
    EXPECT_EQ(c1->GetButtonID(), kCA2);
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(c3->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(line().GetSelectedCall(), conf);
    EXPECT_TRUE(logged("Updating conference head call x"));
}

TEST_F(LucentFeaturesTest, PrepareAddTakesTheNextAppearanceForTheConference)
{
    // A conference on CA1 (its head and a member), on the set's line.
    auto* conf = new CCall(&line(), nextTapiCall(), 0, kCA1);
    line().AddCall(conf);
    // The head of a conference names itself as its conference call, and each member names the
    // head.
    conf->SetConferenceCall(conf);
    c1->SetConferenceCall(conf);
    c1->SetState(LINECALLSTATE_CONFERENCED, 0);
    conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    line().SetSelectedCall(conf);
    CCall* c4 = consultation();
    queue(REQUEST_PREPAREADDTOCONFERENCE, conf, conference(conf, c4));
    pass();
    EXPECT_EQ(pressed(), std::vector<std::string>{"key 8006"});
    consultationSeized();
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(c4->GetButtonID(), kCA2);
    // No dial tone detected: the configured line goes on after 3000 ms.
    passFor(3001);
    EXPECT_EQ(completion(), 0);
    EXPECT_EQ(c4->GetConferenceCall(), conf);
    EXPECT_EQ(line().GetSelectedCall(), c4);
    EXPECT_EQ(c4->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_TRUE(logged("CATT7400::processPrepareAddToConference - Completed!"));
}

TEST_F(LucentFeaturesTest, PrepareAddWithoutAnAppearanceTakesTheConferenceBack)
{
    auto* conf = new CCall(&line(), nextTapiCall(), 0, kCA1);
    line().AddCall(conf);
    conf->SetConferenceCall(conf);
    c1->SetConferenceCall(conf);
    c1->SetState(LINECALLSTATE_CONFERENCED, 0);
    conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    CCall* c4 = consultation();
    queue(REQUEST_PREPAREADDTOCONFERENCE, conf, conference(conf, c4));
    pass();
    // As in the failed setup transfer, CA1 flutters but no second appearance lights, so the new
    // call is removed and the conference is fetched back with CA1's key.
    lamp(statusLamp(kCA1), PHONELAMPMODE_FLUTTER);
    pass();
    passFor(4001);
    EXPECT_EQ(completion(), LINEERR_OPERATIONFAILED);
    EXPECT_FALSE(line().HasCall(c4));
    EXPECT_EQ(pressed(), (std::vector<std::string>{"key 8006", "key 800E"}));
}

} // namespace
} // namespace tsp::provider::pbx::lucent::testing
