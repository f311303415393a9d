// CNorM1's feature step machines on the test clock, the test playing the channel thread: the
// keys each presses, the lamps and dial tone it waits for, its time-outs, its clean-ups and what
// TAPI hears.

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/pbx/nortel/tests/NorM1Fixture.h"

namespace tsp::provider::pbx::nortel::testing {
namespace {

// Follow-up requests in the same test use kRequest + 1 and kRequest + 2 (8 and 9), so each reply
// can be matched to the request it ends.
constexpr DRV_REQUESTID kRequest = 7;
// The tests share one rhythm: a TSP_ call returns its request id to say the work was accepted,
// pump() lets the step machine run, and a lamp, dial tone or clock change followed by another
// pump() lets it take the next step. The final result comes as a separate reply to TAPI, 0 or a
// LINEERR_ code, so a matching return value alone proves nothing about the outcome.
class NortelFeaturesTest : public NorM1Test {
protected:
    CCall* connected(DWORD button = kFB0) { return Base::connected(button); }
    // Without an argument this reads the replies to kRequest only. A check on a follow-up request
    // must pass that request's id, or it sees the first one's result again.
    std::vector<LONG> replies(DRV_REQUESTID id = kRequest) const { return Base::replies(id); }
    // Counts the LINE_CALLSTATE messages sent to TAPI for this call whose first parameter is
    // `state`. It covers all that is recorded so far, so a test interested in one step compares
    // the count before and after. GetCallState() shows what the provider holds; this shows what
    // the application was told.
    size_t stateEvents(const CTSPCall* call, DWORD state) const
    {
        size_t n = 0;
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == call->GetTapiCall() && e.p1 == state)
                ++n;
        return n;
    }
    // Setup transfer of `call` up to its completion; the consultation call.
    CTSPCall* setupTransfer(CCall* call)
    {
        // Stays null if the request is refused. The helper returns a value, so it cannot use the
        // ASSERT macros, which need a void function; callers check the result for null themselves
        // before using it.
        HDRVCALL hd = nullptr;
        EXPECT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        // Each event has its own pump because the steps are sequential: the first presses the
        // transfer key, the wink on the call's key shows it held, and only then is dial tone
        // waited for.
        pump();
        setLamp(kFB0, PHONELAMPMODE_WINK);
        pump();
        dialTone();
        pump();
        return reinterpret_cast<CTSPCall*>(hd);
    }
    // Setup conference of `call` up to its completion; the conference and consultation calls.
    std::pair<CTSPCall*, CTSPCall*> setupConference(CCall* call)
    {
        HDRVCALL conference = nullptr, consult = nullptr;
        // Both handles are taken before the call. As arguments of one call their order of
        // evaluation would be unspecified, and so would which handle goes to the conference and
        // which to the consultation.
        const auto conferenceHandle = nextTapiCall();
        const auto consultHandle = nextTapiCall();
        EXPECT_EQ(line().TSP_lineSetupConference(kRequest, call, conferenceHandle, &conference, consultHandle, &consult, 3,
                                                 nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        setLamp(kFB16, PHONELAMPMODE_STEADY);
        pump();
        setLamp(kFB0, PHONELAMPMODE_WINK);
        pump();
        // No dial tone is given here, so the request is still open on return. Callers end it by
        // advancing 3000 ms, or by making a party hang up first.
        return {reinterpret_cast<CTSPCall*>(conference), reinterpret_cast<CTSPCall*>(consult)};
    }
};

TEST_F(NortelFeaturesTest, HoldPressesHoldAndWaitsForTheWink)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineHold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1132"}));
    EXPECT_TRUE(logged("About to press button 12 (Hold)"));
    // The key press alone is no success: the reply waits until the lamp shows that the set really
    // holds the call.
    EXPECT_TRUE(replies().empty());
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ONHOLD);
    // A held call is no longer the selected one, which leaves the line without a selected call
    // until the unhold below restores it.
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_TRUE(logged("CNorM1::processHold - Completed!"));

    // Unhold: the call's key, then its lamp steady.
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineUnhold(kRequest + 1, call), static_cast<LONG>(kRequest + 1));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1100"}));
    setLamp(kFB0, PHONELAMPMODE_STEADY);
    pump();
    EXPECT_EQ(replies(kRequest + 1), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(line().GetSelectedCall(), call);
    EXPECT_TRUE(logged("CNorM1::processUnhold - Completed!"));
    EXPECT_FALSE(logged("Lamp steady on"));
}

// The same hold request as above, but with the transfer key already winking the call ends in
// ONHOLDPENDTRANSFER rather than ONHOLD. The lamp must be set before the request for the hold to
// find it.
TEST_F(NortelFeaturesTest, HoldWhileAnotherCallsTransferKeyWinksIsPendingTransfer)
{
    startWithoutChannel();
    CCall* call = connected();
    setLamp(kFB15, PHONELAMPMODE_WINK);
    ASSERT_EQ(line().TSP_lineHold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
}

TEST_F(NortelFeaturesTest, AHoldTheSetNeverShowsTimesOut)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineHold(kRequest, call), static_cast<LONG>(kRequest));
    // This pump presses the key before the clock moves, so the time-out is counted from the press:
    // nothing at 3999 ms, failure at 4000 ms.
    pump();
    advance(3999);
    pump();
    EXPECT_TRUE(replies().empty());
    advance(1);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_TRUE(logged("CNorM1::processHold - Timed out"));
    // The failed hold leaves the call's state as it was, since the set never confirmed the change.
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
}

TEST_F(NortelFeaturesTest, AnUnholdWhoseLampNeverComesSteadyTimesOutAtFourSeconds)
{
    startWithoutChannel();
    // The call is put straight into the held state, so the only key press and the only reply seen
    // belong to the unhold.
    CCall* call = addCall(kFB0, LINECALLSTATE_ONHOLD);
    ASSERT_EQ(line().TSP_lineUnhold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1100"}));
    // A wink is a lamp change on the right key but not the steady light the unhold waits for, so
    // it must not end the request.
    setLamp(kFB0, PHONELAMPMODE_WINK);
    advance(3999);
    pump();
    EXPECT_TRUE(replies().empty());
    advance(1);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_TRUE(logged("CNorM1::processUnhold - Timed out"));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ONHOLD);
}

TEST_F(NortelFeaturesTest, SetupTransferGivesTheConsultationTheTransferKeyAtDialTone)
{
    startWithoutChannel();
    CCall* call = connected();
    CTSPCall* consult = setupTransfer(call);
    ASSERT_NE(consult, nullptr);
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x110F"}));
    EXPECT_TRUE(logged("Transfering call on button 17"));
    EXPECT_TRUE(logged("Dialtone detected in state machine."));
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(consult->GetButtonID(), static_cast<int>(kFB15));
    // The consultation sits on another key than the original call, kFB15 instead of kFB0, yet
    // belongs to the same address.
    EXPECT_EQ(consult->GetAddressID(), call->GetAddressID());
    EXPECT_EQ(line().GetSelectedCall(), consult);
    EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
}

// The two waits of a transfer setup end differently. A missing wink fails the request after 4000
// ms, while a missing dial tone only costs 3000 ms, after which the request still succeeds with 0.
TEST_F(NortelFeaturesTest, SetupTransferWithoutDialToneGoesOnAfterItsWait)
{
    startWithoutChannel();
    CCall* call = connected();
    HDRVCALL hd = nullptr;
    ASSERT_EQ(line().TSP_lineSetupTransfer(kRequest, call, tapiCallHandle(50), &hd, nullptr),
              static_cast<LONG>(kRequest));
    pump();
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    advance(3000);
    pump();
    EXPECT_TRUE(logged("Timed out waiting for Dialtone."));
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
}

// The set never winks the call's key, or the call is back (no longer held) at step 1: the call's
// key is pressed again and the request fails, with the step's own trace for the second.
TEST_F(NortelFeaturesTest, ASetupTransferTheSetRefusesPressesTheCallsKeyAgain)
{
    // The first trace is a prefix of the second, so a substring search for it would match both.
    // That is why the check below uses loggedLine rather than logged.
    const std::pair<bool, const char*> cases[] = {{false, "CNorM1::processSetupTransfer - Failed"},
                                                  {true, "CNorM1::processSetupTransfer - Failed!"}};
    for (const auto& [heldFirst, trace] : cases) {
        SCOPED_TRACE(trace);
        startWithoutChannel();
        capture.clear();
        CCall* call = connected();
        HDRVCALL hd = nullptr;
        ASSERT_EQ(line().TSP_lineSetupTransfer(kRequest, call, tapiCallHandle(50), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        if (heldFirst) {
            setLamp(kFB0, PHONELAMPMODE_WINK);
            pump();
            // The wink has already moved the request to its next step. Putting the call back to
            // connected breaks what that step relies on, and the dial tone then makes it run and
            // notice.
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            dialTone();
            pump();
        } else {
            advance(4000);
            pump();
        }
        EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
        // The transfer key comes first, then the call's own key to take the call back, in both
        // cases.
        EXPECT_EQ(presses(), (std::vector<std::string>{"0x110F", "0x1100"}));
        EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
        EXPECT_TRUE(loggedLine(trace)) << capture.joined();
        provider.reset();
    }
}

TEST_F(NortelFeaturesTest, CompleteTransferWaitsForBothKeysInEitherOrder)
{
    // Each turn darkens one key, checks that no reply has come, then darkens the other. Completion
    // therefore depends on both lamps and not on which goes out last.
    for (bool transferFirst : {true, false}) {
        SCOPED_TRACE(transferFirst);
        startWithoutChannel();
        CCall* call = connected();
        CTSPCall* consult = setupTransfer(call);
        ASSERT_NE(consult, nullptr);
        {
            // The test sets the state itself, as if the consulted party had answered, and holds
            // the line's mutex while it changes the call.
            std::lock_guard lock(line().Mutex());
            consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        }
        setLamp(kFB15, PHONELAMPMODE_STEADY);
        // Forgets the setup's key press, so the single press and the single hook change checked
        // below come from the completion alone.
        fake().clearCalls();
        ASSERT_EQ(line().TSP_lineCompleteTransfer(kRequest + 1, call, consult, nullptr, nullptr,
                                                   LINETRANSFERMODE_TRANSFER),
                  static_cast<LONG>(kRequest + 1));
        pump();
        EXPECT_EQ(presses(), (std::vector<std::string>{"0x110F"}));
        setLamp(transferFirst ? kFB15 : kFB0, PHONELAMPMODE_OFF);
        pump();
        EXPECT_TRUE(replies(kRequest + 1).empty());
        setLamp(transferFirst ? kFB0 : kFB15, PHONELAMPMODE_OFF);
        pump();
        EXPECT_EQ(replies(kRequest + 1), (std::vector<LONG>{0}));
        EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
        EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);
        EXPECT_EQ(fake().count("TSDI_SetHookState"), 1u);
        // The provider goes first and the records are cleared after it, so nothing reported during
        // its teardown is counted in the next turn.
        provider.reset();
        tapi.clear();
        capture.clear();
    }
}

TEST_F(NortelFeaturesTest, BlindTransferDialsAfterTheWinkAndPressesTransferOnceSettled)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"4001", 0), static_cast<LONG>(kRequest));
    pump();
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    // No dial tone: the dial goes out once the wait is over.
    advance(3000);
    pump();
    // An assertion and not an expectation, because the next line indexes the first dial and must
    // not run when there is none.
    ASSERT_EQ(fake().count("TSDI_Dial"), 1u);
    EXPECT_EQ(fake().calls("TSDI_Dial")[0].text, "4001");
    pump(); // the dial is done: the switch settles
    // At 999 ms after the dial only the first transfer press has been made; at 1000 ms the second
    // follows, which hands the call over. Pressing twice is the whole transfer: once to open it,
    // once to complete it.
    advance(999);
    pump();
    EXPECT_EQ(presses().size(), 1u);
    advance(1);
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x110F", "0x110F"}));
    // The call's own key going dark is enough here. The transfer key's lamp was never lit in this
    // test, unlike in the completion of a consulted transfer, where both must go out.
    setLamp(kFB0, PHONELAMPMODE_OFF);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(logged("CNorM1::processBlindTransfer - Completed!"));
    // The idle state the request kept from TAPI is told once it ends.
    EXPECT_EQ(stateEvents(call, LINECALLSTATE_IDLE), 1u);
}

TEST_F(NortelFeaturesTest, ABlindTransferToABusyNumberGivesTheCallBack)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"5550000", 0), static_cast<LONG>(kRequest));
    pump();
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    dialTone();
    // One pump sends the dial and the next handles its end, which starts the 1000 ms settling
    // time.
    pump(2);
    advance(1000);
    pump();
    // The call was already reported as held for transfer earlier, so the count is taken here to
    // single out the report that follows the failure.
    const size_t pendingBefore = stateEvents(call, LINECALLSTATE_ONHOLDPENDTRANSFER);
    // The set keeps the call: its key never goes dark.
    advance(4000);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    // Transfer to open, transfer to complete, then the call's own key to get the call back. The
    // last press is made only because the completion timed out.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x110F", "0x110F", "0x1100"})) << capture.joined();
    EXPECT_FALSE(call->GetFlags() & CALLFLAG_REQUESTPENDING);
    // TAPI is told the call's state once more when the request ends, so the application knows that
    // it still has the call.
    EXPECT_EQ(stateEvents(call, LINECALLSTATE_ONHOLDPENDTRANSFER), pendingBefore + 1) << capture.joined();
}

TEST_F(NortelFeaturesTest, ALostCarrierEndsABlindTransferWithoutKeys)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"4001", 0), static_cast<LONG>(kRequest));
    pump();
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    dialTone();
    pump();
    // Clears the transfer press, so the empty list below means that no key was pressed after the
    // carrier was lost. With the line out of service there is no clean-up on the set, and the
    // error is LINEERR_INVALLINESTATE rather than the time-out's LINEERR_OPERATIONFAILED.
    fake().clearCalls();
    line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_INVALLINESTATE}));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(logged("CNorM1::processBlindTransfer - Lost Carrier"));
}

TEST_F(NortelFeaturesTest, AMakeCallWhoseDnNeverLightsIsReleased)
{
    startWithoutChannel();
    HDRVCALL hd = nullptr;
    ASSERT_EQ(line().TSP_lineMakeCall(kRequest, nextTapiCall(), &hd, u"4001", 0, nullptr),
              static_cast<LONG>(kRequest));
    // The driver handle of a call is the address of its object, so the test can look at the call
    // the request created.
    auto* call = reinterpret_cast<CTSPCall*>(hd);
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1100"}));
    advance(3999);
    pump();
    EXPECT_TRUE(replies().empty());
    advance(1);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_TRUE(logged("CNorM1::processSeizeAddress - Timed out!"));
    // The failed call is undone on the set: Release, then on hook.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1100", "0x1135"}));
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 1u);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
}

TEST_F(NortelFeaturesTest, ADropPressesReleaseAndWaitsForTheDnToGoDark)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineDrop(kRequest, call, nullptr, 0), static_cast<LONG>(kRequest));
    // The drop is not done when Release is pressed: the call becomes idle and the reply goes out
    // only after the DN's lamp is dark, and the set is then put on hook once.
    pump(2);
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1135"}));
    EXPECT_TRUE(logged("About to press button 13 (Release)"));
    setLamp(kFB0, PHONELAMPMODE_OFF);
    pump(2);
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 1u);
}

TEST_F(NortelFeaturesTest, SetupConferenceLinksTheThreeCalls)
{
    storeRecord({{15, 1, nullptr}});
    startWithoutChannel();
    CCall* call = connected();
    auto [conference, consult] = setupConference(call);
    ASSERT_NE(conference, nullptr);
    ASSERT_NE(consult, nullptr);
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x2100"}));
    EXPECT_TRUE(replies().empty());
    // No dial tone came, so the setup completes when its 3000 ms wait runs out, as a transfer
    // setup does.
    advance(3000);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(conference->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_CONFERENCE));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(call->GetConferenceCall(), conference);
    EXPECT_EQ(consult->GetConferenceCall(), conference);
    // The conference takes over the original call's key, while the consultation uses the
    // Conference key. The original call is kept as the base call and becomes a party, linked to
    // the conference like the consultation.
    EXPECT_EQ(conference->GetButtonID(), static_cast<int>(kFB0));
    EXPECT_EQ(consult->GetButtonID(), static_cast<int>(kFB16));
    EXPECT_EQ(line().GetBaseCall(), call);
    EXPECT_EQ(line().GetSelectedCall(), consult);

    // The add: the Conference key, its lamp dark, the DN steady.
    {
        std::lock_guard lock(line().Mutex());
        consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    }
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineAddToConference(kRequest + 1, conference, consult), static_cast<LONG>(kRequest + 1));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x2100"}));
    // The Conference key goes dark first and the DN turns steady afterwards, each with its own
    // pump, and the reply is checked only after both.
    setLamp(kFB16, PHONELAMPMODE_OFF);
    pump();
    setLamp(kFB0, PHONELAMPMODE_STEADY);
    pump();
    EXPECT_EQ(replies(kRequest + 1), (std::vector<LONG>{0}));
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(conference->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_CONFERENCED);
    // Once added, the consultation moves from the Conference key to the conference's key. This
    // frees kFB16 for the next consultation, which the prepare step below uses.
    EXPECT_EQ(consult->GetButtonID(), static_cast<int>(kFB0));
    EXPECT_EQ(line().GetSelectedCall(), conference);
    EXPECT_EQ(line().GetBaseCall(), nullptr);
    EXPECT_TRUE(logged("Updating conference party call x"));

    // Prepare the next add: the Conference key lit for a new consultation, the conference's DN
    // winking, dial tone; the consultation waits at dial tone, linked to the conference.
    fake().clearCalls();
    HDRVCALL hd = nullptr;
    ASSERT_EQ(line().TSP_linePrepareAddToConference(kRequest + 2, conference, nextTapiCall(), &hd, nullptr),
              static_cast<LONG>(kRequest + 2));
    auto* next = reinterpret_cast<CTSPCall*>(hd);
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x2100"}));
    setLamp(kFB16, PHONELAMPMODE_STEADY);
    pump();
    EXPECT_EQ(line().GetSelectedCall(), next);
    setLamp(kFB0, PHONELAMPMODE_WINK);
    pump();
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    dialTone();
    pump();
    EXPECT_EQ(replies(kRequest + 2), (std::vector<LONG>{0}));
    EXPECT_EQ(next->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(next->GetConferenceCall(), conference);
    EXPECT_EQ(next->GetButtonID(), static_cast<int>(kFB16));
    // For a further party the base call is the conference itself, not the first caller as in the
    // setup.
    EXPECT_EQ(line().GetBaseCall(), conference);
    EXPECT_TRUE(logged("CNorM1::processPrepareAddToConference - Completed!"));
}

TEST_F(NortelFeaturesTest, AHeldPartyThatHangsUpDuringTheSetupEndsIt)
{
    storeRecord({{15, 1, nullptr}});
    startWithoutChannel();
    CCall* call = connected();
    auto [conference, consult] = setupConference(call);
    ASSERT_NE(consult, nullptr);
    // Taken after the setup, so it includes the conference and the consultation. The final count
    // is lower by two, the number of calls the setup had created.
    const size_t callsBefore = line().GetNumCalls();
    {
        std::lock_guard lock(line().Mutex());
        // There is no pump after this change, so the request first meets the idle party when the
        // dial tone wait ends. It then fails with LINEERR_CALLUNAVAIL, where the same wait would
        // otherwise end in success.
        call->SetState(LINECALLSTATE_IDLE, 0);
    }
    fake().clearCalls();
    advance(3000);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_CALLUNAVAIL}));
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x1135"}));
    EXPECT_EQ(line().GetNumCalls(), callsBefore - 2);
}

TEST_F(NortelFeaturesTest, AnAddWithTheConferenceLampOffFailsAtOnce)
{
    storeRecord({{15, 1, nullptr}});
    startWithoutChannel();
    CCall* call = connected();
    auto [conference, consult] = setupConference(call);
    advance(3000);
    pump();
    ASSERT_EQ(replies(), (std::vector<LONG>{0}));
    {
        std::lock_guard lock(line().Mutex());
        consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    }
    // With this lamp off the add has no consultation on the Conference key to join. It must fail
    // in the first pump, without the clock moving, and press nothing, since a press would act on
    // the set.
    setLamp(kFB16, PHONELAMPMODE_OFF);
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineAddToConference(kRequest + 1, conference, consult), static_cast<LONG>(kRequest + 1));
    pump();
    EXPECT_EQ(replies(kRequest + 1), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_TRUE(presses().empty());
}

} // namespace
} // namespace tsp::provider::pbx::nortel::testing
