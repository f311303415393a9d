// COptiset's feature checks and step machines on the test clock, the test playing the channel
// thread: the keys each presses, the hook changes, the lamps (the Connect key's above all) and
// dial tone it waits for, its time-outs, its recoveries and what TAPI hears.

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/pbx/optiset/tests/OptisetFixture.h"

namespace tsp::provider::pbx::optiset::testing {
namespace {

constexpr DRV_REQUESTID kRequest = 7;
// A second id for the request that follows a setup, so that its reply is not mixed up with the one
// the setup already got under kRequest.
constexpr DRV_REQUESTID kSecond = 8;

class OptisetFeaturesTest : public OptisetTest {
protected:
    // Turns the recorded hook calls into "off" and "on" in the order they were made, so a test can
    // compare a whole hook sequence at once. Calls from before the last clearCalls are not in it.
    std::vector<std::string> hooks() const
    {
        std::vector<std::string> out;
        for (const auto& c : fake().calls("TSDI_SetHookState"))
            out.push_back(!c.args.empty() && c.args[0] == TSDI_OFFHOOK ? "off" : "on");
        return out;
    }
    // lineSetupTransfer of `call` up to the Connect key's flash (the consultation on the saved
    // key), optionally on to its completion at dial tone.
    CTSPCall* setupTransfer(CCall* call, bool complete = true)
    {
        // Stays null if the provider hands out no consultation call, so callers can test the
        // returned pointer.
        HDRVCALL hd = nullptr;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. A pending request answers with its own id; the outcome comes
        // later as a reply.
        EXPECT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        // Lets the worker press Transfer and start waiting for the Connect lamp before the flash
        // arrives.
        pump();
        lamp(kConnectKey, PHONELAMPMODE_FLASH);
        // Stopping short leaves the request unanswered and waiting for dial tone, the state the
        // lost-carrier test needs.
        if (complete) {
            dialTone();
            pump();
        }
        return reinterpret_cast<CTSPCall*>(hd);
    }
    // Takes the in-service flag off the line; a request under way should then end with
    // LINEERR_INVALLINESTATE at the next pump.
    void loseCarrier() { line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false); }
};

// --- Checks -------------------------------------------------------------------------------

TEST_F(OptisetFeaturesTest, TheChecksRefuseWhatTheSetCannotDo)
{
    startWithoutChannel();
    CCall* consult = connected();
    // While another call is held pending a transfer, the active call can be neither dropped nor
    // held, and the two checks refuse with different errors. The same must hold below for a call
    // held pending a conference.
    CCall* held = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(line().CanCallDrop(consult), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(line().CanCallHold(consult), LINEERR_INVALCALLSTATE);
    held->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
    EXPECT_EQ(line().CanCallDrop(consult), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(line().CanCallHold(consult), LINEERR_INVALCALLSTATE);
    // With the held call idle nothing is pending any more, so both checks must allow the same
    // active call again.
    held->SetState(LINECALLSTATE_IDLE, 0);
    EXPECT_EQ(line().CanCallDrop(consult), 0);
    EXPECT_EQ(line().CanCallHold(consult), 0);
    // A call in a conference is neither transferred nor blind transferred.
    CCall* conference = addCall(kLF2, LINECALLSTATE_ONHOLDPENDCONF);
    consult->SetConferenceCall(conference);
    EXPECT_EQ(line().CanCallSetupTransfer(consult), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(line().CanCallBlindTransfer(consult), LINEERR_INVALCALLSTATE);
}

TEST_F(OptisetFeaturesTest, AConferenceNeedsATransferKey)
{
    // A key set with no entry at index 10, where the set's Transfer key otherwise sits. Index i is
    // Line/Feature key i + 1, so index 11 (Conference) is key 12 with code 0x405E - 12 = 0x4052.
    storeRecord({{0, line::kButtonFunctionCallAppearance, u"100"}, {8, kFunctionHold, nullptr},
                 {9, kFunctionConnect, nullptr}, {11, kFunctionConference, nullptr}},
                0, true);
    startWithoutChannel();
    CCall* call = connected();
    // Refused although a Conference key is there: the consultation for the new party is opened
    // with the Transfer key.
    EXPECT_EQ(line().CanCallSetupConference(call), LINEERR_OPERATIONUNAVAIL);
    CCall* member = addCall(kLF1, LINECALLSTATE_CONFERENCED);
    // The call stands for the conference itself and for one of its parties, which is enough to
    // reach the check for adding a further one.
    call->SetConferenceCall(call);
    member->SetConferenceCall(call);
    EXPECT_EQ(line().CanCallPrepareAddToConference(call), LINEERR_OPERATIONUNAVAIL);
}

// --- Hold and unhold ----------------------------------------------------------------------

TEST_F(OptisetFeaturesTest, HoldNeedsTheCallsLampSteady)
{
    startWithoutChannel();
    CCall* call = connected();
    // A winking lamp does not show the call as active on its key, so the hold may not press
    // anything.
    setLamp(kLF1, PHONELAMPMODE_WINK);
    // The request is still accepted, as the lamp is looked at by the worker and not when the
    // request comes in; the refusal arrives as the reply.
    ASSERT_EQ(line().TSP_lineHold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
    EXPECT_TRUE(presses().empty());
}

TEST_F(OptisetFeaturesTest, UnholdTakesBackByConnectOrByTheCallsKey)
{
    startWithoutChannel();
    // Held pending a transfer: Connect, done in the same pass.
    CCall* pending = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
    ASSERT_EQ(line().TSP_lineUnhold(kRequest, pending), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x4054"}));
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{0}));
    // Puts the first call out of the way, so the second half has just the held call to deal with.
    pending->SetState(LINECALLSTATE_IDLE, 0);
    // Held: its key, then its lamp steady.
    fake().clearCalls();
    CCall* held = addCall(kLF1, LINECALLSTATE_ONHOLD);
    setLamp(kLF1, PHONELAMPMODE_WINK);
    ASSERT_EQ(line().TSP_lineUnhold(kSecond, held), static_cast<LONG>(kSecond));
    pump();
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x405D"}));
    // The press alone is not success. The reply has to wait until the lamp of the call's key turns
    // steady, which shows that the set took the call back.
    EXPECT_TRUE(replies(kSecond).empty());
    setLamp(kLF1, PHONELAMPMODE_STEADY);
    pump();
    EXPECT_EQ(replies(kSecond), (std::vector<LONG>{0}));
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), held);
}

// --- Setup transfer -----------------------------------------------------------------------

TEST_F(OptisetFeaturesTest, SetupTransferParksTheCallOnConnect)
{
    startWithoutChannel();
    CCall* call = connected();
    CTSPCall* consult = setupTransfer(call);
    ASSERT_NE(consult, nullptr);
    // Transfer is Line/Feature key 11: 0x405E - 11 = 0x4053. It is the one key the whole setup
    // presses.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x4053"}));
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{0}));
    // The calls trade places: the first moves from LF1 to Connect and the consultation takes over
    // LF1. The saved key remembers LF1 so that the first call can return there when the transfer
    // is given up.
    EXPECT_EQ(line().GetSavedKey(), static_cast<LONG>(kLF1));
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kConnectKey));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(consult->GetButtonID(), static_cast<int>(kLF1));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
    EXPECT_EQ(line().GetSelectedCall(), consult);
    // The pump ran before the line heard of the flash: the worker had parked the call, so the
    // lamp handler made no call of its own.
    EXPECT_FALSE(logged("EventLampStatus: connect flash creating new call"));
    // The original call and its consultation. A third would mean that the flash had been taken for
    // a new call.
    EXPECT_EQ(line().GetNumCalls(), 2u);
    EXPECT_TRUE(logged("COptiset::processSetupTransfer - Completed!"));
}

// The Connect key never flashes, or the call is back (no longer held) at step 1: the call is given
// back on its key and the request fails, with the step's own trace for the second.
TEST_F(OptisetFeaturesTest, SetupTransferWithoutTheFlashGivesTheCallBack)
{
    // The flag picks the way to fail: false lets the wait for the flash run out, true gives the
    // flash but takes the call off hold before the next step.
    const std::pair<bool, const char*> cases[] = {{false, "COptiset::processSetupTransfer - Failed"},
                                                  {true, "COptiset::processSetupTransfer - Failed!"}};
    for (const auto& [heldFirst, trace] : cases) {
        SCOPED_TRACE(trace);
        startWithoutChannel();
        // Drops the traces of the previous case, which could otherwise satisfy the check of this
        // one.
        capture.clear();
        CCall* call = connected();
        HDRVCALL hd = nullptr;
        ASSERT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        if (heldFirst) {
            lamp(kConnectKey, PHONELAMPMODE_FLASH);
            // Must come after the flash, which parks the call, and before dial tone, which wakes
            // the step that looks at whether the call is still held.
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            dialTone();
            pump();
        } else {
            // One millisecond short of the 4000 ms wait nothing may be answered; the single step
            // after it makes the wait run out.
            advance(3999);
            pump();
            EXPECT_TRUE(replies(kRequest).empty());
            advance(1);
            pump();
            EXPECT_EQ(line().GetSelectedCall(), call);
        }
        EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
        // The consultation is gone again and the original call is back on LF1, as if no transfer
        // had been asked for.
        EXPECT_EQ(line().GetNumCalls(), 1u);
        EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
        // The two expected traces differ only in the closing exclamation mark, so a search for the
        // shorter text would accept the longer one too.
        EXPECT_TRUE(loggedLine(trace)) << capture.joined();
        // Ends this provider, so the next case starts a new one with no calls or timers carried
        // over.
        provider.reset();
    }
}

TEST_F(OptisetFeaturesTest, SetupTransferWithoutAConnectKeyGoesOnAfterItsWait)
{
    // Index 9, the place of Connect, is left out: there is no lamp that could flash and no key to
    // park the call on.
    storeRecord({{0, line::kButtonFunctionCallAppearance, u"100"}, {8, kFunctionHold, nullptr},
                 {10, kFunctionTransfer, nullptr}},
                0, true);
    startWithoutChannel();
    CCall* call = connected();
    HDRVCALL hd = nullptr;
    ASSERT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
              static_cast<LONG>(kRequest));
    pump();
    // Where a set with a Connect key fails after these 4000 ms, the setup goes on here: the call
    // becomes held pending the transfer but stays on LF1, having nowhere to move.
    advance(4000);
    pump();
    EXPECT_TRUE(replies(kRequest).empty());
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
    // The dial tone wait is another 1000 ms, and running out of it is not a failure either. The
    // request succeeds 5000 ms after the key press, with just a trace to tell.
    advance(1000);
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{0}));
    EXPECT_TRUE(logged("Timed out waiting for Dialtone."));
}

TEST_F(OptisetFeaturesTest, ALostCarrierDuringSetupTransferSwapsTheCallsBack)
{
    startWithoutChannel();
    CCall* call = connected();
    // Stops with the flash seen and dial tone still awaited, when the calls have traded places but
    // the request is open.
    CTSPCall* consult = setupTransfer(call, false);
    ASSERT_NE(consult, nullptr);
    // Makes sure the swap took place; otherwise the check for LF1 below would hold without
    // anything having been swapped back.
    ASSERT_EQ(call->GetButtonID(), static_cast<int>(kConnectKey));
    loseCarrier();
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_INVALLINESTATE)}));
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    // The call must come back fully active and selected, not merely connected, as the setup had
    // put it on hold.
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(line().GetSelectedCall(), call);
}

// --- Release ------------------------------------------------------------------------------

TEST_F(OptisetFeaturesTest, ReleasingAShortConsultationTakesTheHeldCallBack)
{
    startWithoutChannel();
    CCall* call = connected();
    CTSPCall* consult = setupTransfer(call);
    // Four characters are fewer than the seven at which a consultation counts as dialed, so the
    // release takes the unhold way instead of hanging up.
    consult->SetDisplay(NarrowToWide(screen("4002")));
    // Forgets the Transfer press of the setup, so the list below shows what the release alone did.
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineDrop(kSecond, consult, nullptr, 0), static_cast<LONG>(kSecond));
    pump(3);
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x4054"}));
    // The hook must stay untouched: hanging up here would act on the held call as well.
    EXPECT_TRUE(hooks().empty());
    // The request is answered before the Connect lamp goes out; the calls themselves change only
    // with the lamp event below.
    EXPECT_EQ(replies(kSecond), (std::vector<LONG>{0}));
    EXPECT_TRUE(logged("COptiset::processReleaseAppearance - less than 7 dial chars, do unhold."));
    // The set drops the consultation and gives the held call back.
    lamp(kConnectKey, PHONELAMPMODE_OFF);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
    EXPECT_EQ(line().GetSelectedCall(), call);
}

TEST_F(OptisetFeaturesTest, AReleaseWhoseLampStaysOnIsTriedOnceMore)
{
    for (bool secondGoesOff : {true, false}) {
        SCOPED_TRACE(secondGoesOff);
        startWithoutChannel();
        CCall* call = connected();
        CTSPCall* consult = setupTransfer(call);
        // Eight characters are past the limit of seven, so this release goes by the hook and not
        // by the Connect key.
        consult->SetDisplay(NarrowToWide(screen("95551234")));
        fake().clearCalls();
        ASSERT_EQ(line().TSP_lineDrop(kSecond, consult, nullptr, 0), static_cast<LONG>(kSecond));
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off"}));
        // The set is kept off hook for 1000 ms before the on-hook; without that time passing the
        // second change does not come.
        advance(1000);
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on"}));
        // LF1 has not gone dark within 4000 ms, so the whole off and on sequence starts over,
        // again with 1000 ms in between.
        advance(4000);
        pump(2);
        EXPECT_TRUE(logged("COptiset::processDrop - retrying drop due to no lamp off"));
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on", "off"}));
        advance(1000);
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on", "off", "on"}));
        if (secondGoesOff) {
            // The lamp going dark in the second wait is as good as in the first: the request
            // succeeds and the consultation goes idle.
            setLamp(kLF1, PHONELAMPMODE_OFF);
            pump(2);
            EXPECT_EQ(replies(kSecond), (std::vector<LONG>{0}));
            EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
        } else {
            // After the second 4000 ms there is no third try. From request to failure the clock
            // has moved 1000 + 4000 + 1000 + 4000 = 10000 ms.
            advance(4000);
            pump(2);
            EXPECT_EQ(replies(kSecond), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
        }
        EXPECT_TRUE(logged("COptiset::processReleaseAppearance - Found Consultation, drop all."));
        provider.reset();
    }
}

// --- Setup conference, add ----------------------------------------------------------------

TEST_F(OptisetFeaturesTest, SetupConferenceOfACallThatIdlesFails)
{
    startWithoutChannel();
    CCall* call = connected();
    HDRVCALL conf = nullptr, consult = nullptr;
    // Setting up a conference makes two new calls, the conference and the consultation, so TAPI
    // supplies a handle for each.
    const HTAPICALL htConf = nextTapiCall(), htConsult = nextTapiCall();
    ASSERT_EQ(line().TSP_lineSetupConference(kRequest, call, htConf, &conf, htConsult, &consult, 3, nullptr),
              static_cast<LONG>(kRequest));
    pump();
    lamp(kConnectKey, PHONELAMPMODE_FLASH);
    // The flash has already made the call a party of the conference, while the request still waits
    // for its next step.
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
    // The call ends in that gap. The reply must name the missing call with LINEERR_CALLUNAVAIL and
    // not report the general failure.
    call->IdleIt();
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_CALLUNAVAIL)}));
}

// A conference set up and a party being added: the conference call on Connect, the
// consultation on LF1.
class OptisetAddTest : public OptisetFeaturesTest {
protected:
    // Places the calls and lamps directly instead of running a conference setup, so that each test
    // begins exactly at the add. It can be called again for a new provider and then replaces the
    // three call pointers.
    void SetUp() override
    {
        OptisetFeaturesTest::SetUp();
        startWithoutChannel();
        conference = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDCONF);
        // Shares the Connect key with its conference, since the parties sit on the key their
        // conference is on and move along with it.
        member = addCall(kConnectKey, LINECALLSTATE_CONFERENCED);
        member->SetConferenceCall(conference);
        consult = addCall(kLF1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, true, LINECALLORIGIN_OUTBOUND);
        consult->SetConferenceCall(conference);
        // The key the joined conference is to return to; without it the add would have no way back
        // from the Conference key to LF1.
        line().SetSavedKey(kLF1);
        setLamp(kLF1, PHONELAMPMODE_STEADY);
        // The flash shows that the set still holds the conference on Connect. The add checks it
        // before pressing anything.
        setLamp(kConnectKey, PHONELAMPMODE_FLASH);
    }
    // Returns nothing, so ASSERT can be used; on failure it leaves this helper only, and the test
    // goes on.
    void add() { ASSERT_EQ(line().TSP_lineAddToConference(kRequest, conference, consult), static_cast<LONG>(kRequest)); }

    CCall* conference = nullptr;
    CCall* member = nullptr;
    CCall* consult = nullptr;
};

TEST_F(OptisetAddTest, AddAfterConnectStoppedFlashingFailsAtOnce)
{
    // Put out before the request, so the worker's first look already finds the conference gone and
    // neither a key press nor a wait follows.
    setLamp(kConnectKey, PHONELAMPMODE_OFF);
    add();
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(logged("COptiset::'Connect' lamp went out before 'Conf' btn pressed"));
}

TEST_F(OptisetAddTest, AddJoinsWhicheverOrderTheLampsCome)
{
    for (bool conferenceFirst : {true, false}) {
        SCOPED_TRACE(conferenceFirst);
        if (!conferenceFirst) {
            // The fixture has prepared the first pass already. The second needs a new provider and
            // new calls, as the pointers of the first pass belong to the provider just destroyed.
            provider.reset();
            SetUp();
        }
        add();
        pump();
        EXPECT_EQ(presses(), (std::vector<std::string>{"0x4052"}));
        // In the first pass both lamps have changed before the pump, in the second Connect goes
        // out alone and the Conference lamp follows a pump later.
        if (conferenceFirst)
            setLamp(kConferenceKey, PHONELAMPMODE_STEADY);
        setLamp(kConnectKey, PHONELAMPMODE_OFF);
        pump();
        if (!conferenceFirst) {
            // Between the two lamps the conference rests on the Conference key, and the request
            // stays open until that key's lamp is steady.
            EXPECT_EQ(conference->GetButtonID(), static_cast<int>(kConferenceKey));
            setLamp(kConferenceKey, PHONELAMPMODE_STEADY);
            pump();
        }
        EXPECT_EQ(replies(kRequest), (std::vector<LONG>{0}));
        // However the lamps came, the conference and its earlier party end on LF1, the saved key,
        // and the consultation has become one more party.
        EXPECT_EQ(conference->GetButtonID(), static_cast<int>(kLF1));
        EXPECT_EQ(member->GetButtonID(), static_cast<int>(kLF1));
        EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
        EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
        EXPECT_EQ(line().GetSelectedCall(), conference);
    }
}

TEST_F(OptisetAddTest, AnAddThatTimesOutRecoversByTheHook)
{
    add();
    pump();
    // Connect goes out but the Conference lamp never turns steady, which leaves the add in its
    // second wait.
    setLamp(kConnectKey, PHONELAMPMODE_OFF);
    pump();
    // Confirms that the second wait was reached, so the 4000 ms below run out there and not in the
    // wait for Connect.
    ASSERT_EQ(conference->GetButtonID(), static_cast<int>(kConferenceKey));
    fake().clearCalls();
    advance(4000);
    pump();
    // The conference is given up as soon as the wait ends, while the set is only then taken off
    // hook to clear the line.
    EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(hooks(), (std::vector<std::string>{"off"}));
    advance(1000);
    pump();
    EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on"}));
    // The on-hook and the reply belong to separate passes: TAPI hears of the failure only once the
    // hook recovery is done.
    pump();
    EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
    EXPECT_TRUE(logged("COptiset::processAddToConference - Failed, OnHook done."));
}

// --- Blind transfer -----------------------------------------------------------------------

struct BlindRow {
    const char* name;
    DWORD state; // the call's state after the dial (0: none within 3000 ms)
    // The line goes out of service instead of the call changing its state.
    bool lost;
    LONG result;
};

TEST_F(OptisetFeaturesTest, BlindTransferGoesOnOnlyToAReachedDestination)
{
    // Busy, special information and disconnect bring the caller back. Connected and ringback
    // complete the transfer, and so does silence, as a destination that reports nothing for 3000
    // ms is taken as reached.
    const BlindRow rows[] = {
        {"disconnected", LINECALLSTATE_DISCONNECTED, false, LONG(LINEERR_OPERATIONFAILED)},
        {"special information", LINECALLSTATE_SPECIALINFO, false, LONG(LINEERR_OPERATIONFAILED)},
        {"busy", LINECALLSTATE_BUSY, false, LONG(LINEERR_OPERATIONFAILED)},
        {"connected", LINECALLSTATE_CONNECTED, false, 0},
        {"ringback", LINECALLSTATE_RINGBACK, false, 0},
        {"nothing within 3000 ms", 0, false, 0},
        {"carrier lost", 0, true, LONG(LINEERR_INVALLINESTATE)},
    };
    for (const BlindRow& r : rows) {
        SCOPED_TRACE(r.name);
        startWithoutChannel();
        CCall* call = connected();
        ASSERT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"4002", 0), static_cast<LONG>(kRequest));
        pump();
        EXPECT_EQ(presses(), (std::vector<std::string>{"0x4053"}));
        lamp(kConnectKey, PHONELAMPMODE_FLASH);
        // Unlike a transfer with consultation there is no second call: the same call is held,
        // stays on LF1 and carries the dialing too. The flash must therefore not be read as
        // another call.
        EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
        EXPECT_TRUE(logged("EventLampStatus: Ignoring Call waiting wink event"));
        EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
        dialTone();
        pump();
        // Dialing waits for dial tone, and the number goes out in a single request.
        EXPECT_EQ(fake().count("TSDI_Dial"), 1u);
        dialDone();
        pump();
        EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_PROCEEDING));
        // From here on the presses and hook changes recorded are the answer to the outcome alone.
        fake().clearCalls();
        if (r.lost) {
            loseCarrier();
            pump();
            EXPECT_EQ(replies(kRequest), (std::vector<LONG>{r.result}));
            // The call is active and selected again, although the line is gone and no key could be
            // pressed for it.
            EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
            EXPECT_EQ(line().GetSelectedCall(), call);
            provider.reset();
            continue;
        }
        // A state of 0 means that the call hears nothing, so the clock is moved through the whole
        // wait instead.
        if (r.state)
            call->SetState(r.state, 0);
        else
            advance(3000);
        pump();
        if (r.result != 0) {
            EXPECT_EQ(replies(kRequest), (std::vector<LONG>{r.result}));
            // One press of Connect, 0x4054, fetches the caller back, so a failed blind transfer
            // leaves the call connected and not on hold.
            EXPECT_EQ(presses(), (std::vector<std::string>{"0x4054"}));
            EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
            provider.reset();
            continue;
        }
        // Hanging up is what joins the two parties, so the hook goes off and, 1000 ms later, on.
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off"}));
        advance(1000);
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on"}));
        // Connect goes dark first and then LF1. The request is answered after both, when the set
        // has let go of the held call and of the dialed one.
        setLamp(kConnectKey, PHONELAMPMODE_OFF);
        pump();
        setLamp(kLF1, PHONELAMPMODE_OFF);
        pump();
        EXPECT_EQ(replies(kRequest), (std::vector<LONG>{0}));
        EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
        provider.reset();
    }
}

// --- Complete transfer --------------------------------------------------------------------

TEST_F(OptisetFeaturesTest, CompleteTransferHangsUpAndWaitsForBothLamps)
{
    for (bool connectGoes : {true, false}) {
        SCOPED_TRACE(connectGoes);
        startWithoutChannel();
        CCall* call = connected();
        CTSPCall* consult = setupTransfer(call);
        // The consultation has been answered, so this is a transfer between two live calls.
        consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        fake().clearCalls();
        // The two null arguments are for a conference call, which a plain transfer does not make.
        ASSERT_EQ(line().TSP_lineCompleteTransfer(kSecond, call, consult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
                  static_cast<LONG>(kSecond));
        pump();
        advance(1000);
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on"}));
        if (connectGoes) {
            // Either call's lamp alone is not enough: Connect stands for the held call and LF1 for
            // the consultation, and both go idle with the reply.
            setLamp(kConnectKey, PHONELAMPMODE_OFF);
            pump();
            setLamp(kLF1, PHONELAMPMODE_OFF);
            pump();
            EXPECT_EQ(replies(kSecond), (std::vector<LONG>{0}));
            EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
            EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
        } else {
            // Connect stays on for 4000 ms after the on-hook, which means the set still holds the
            // first call, so the transfer is reported as failed.
            advance(4000);
            pump();
            EXPECT_EQ(replies(kSecond), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
            EXPECT_TRUE(logged("COptiset::processCompleteTransfer - call waiting still on"));
        }
        // Success or failure, neither call may keep the pending flag, or it would still look busy
        // with a request that has been answered.
        EXPECT_FALSE(call->GetFlags() & CALLFLAG_REQUESTPENDING);
        EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
        provider.reset();
    }
}

// --- Message waiting ----------------------------------------------------------------------

// Message waiting that the set refuses (the request itself, or its failure event afterwards):
// off hook, on hook once the Line Key is steady, and the request fails when the key goes dark
// without the set having taken the message.
TEST_F(OptisetFeaturesTest, AFailedMessageWaitingRequestFailsAfterTheHookRecovery)
{
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused);
        startWithoutChannel();
        ASSERT_EQ(line().SendConfiguration(), 1); // message waiting by access codes
        // Chooses where the failure shows: in the result of the call itself, or, when the call is
        // accepted, in the completion reported further down.
        if (refused)
            fake().setResult("TSDI_SetMessageWaiting", TSDI_FAILURE);
        std::vector<uint8_t> block(120, 0);
        block[0] = 0x01;
        block[2] = 0x08;
        block[4] = 1;
        const std::string extension = "4002";
        // The extension starts at byte 24 of the 120-byte block, and the bytes after its four
        // digits stay zero.
        std::copy(extension.begin(), extension.end(), block.begin() + 24);
        ASSERT_EQ(line().TSP_lineDevSpecific(kRequest, 0, nullptr, block.data(), 120), static_cast<LONG>(kRequest));
        pump(2);
        EXPECT_EQ(fake().count("TSDI_SetMessageWaiting"), 1u);
        if (refused) {
            EXPECT_TRUE(logged("COptiset::processMWI - TSDI_FAILURE, go off-hook, on-hook!"));
        } else {
            // An accepted request must leave the hook alone until its completion arrives; the
            // recovery starts with the failure and not with the request.
            EXPECT_TRUE(hooks().empty());
            line().OnMWIComplete(false);
            pump();
            EXPECT_TRUE(logged("COptiset::processMWI - MWI failed, go off-hook, on-hook!"));
        }
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off"}));
        advance(1000);
        pump();
        // Going on hook takes both the 1000 ms and a steady Line Key, the sign that the set really
        // went off hook.
        setLamp(kLF1, PHONELAMPMODE_STEADY);
        pump(2);
        EXPECT_EQ(hooks(), (std::vector<std::string>{"off", "on"}));
        // Being on hook again is not the end: the reply is held back until the key goes dark.
        EXPECT_TRUE(replies(kRequest).empty());
        setLamp(kLF1, PHONELAMPMODE_OFF);
        pump(3);
        EXPECT_EQ(replies(kRequest), (std::vector<LONG>{LONG(LINEERR_OPERATIONFAILED)}));
        provider.reset();
    }
}

TEST_F(OptisetFeaturesTest, ALostCarrierEndsACompleteTransferWithBothCallsReleased)
{
    startWithoutChannel();
    CCall* call = connected();
    CTSPCall* consult = setupTransfer(call);
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    ASSERT_EQ(line().TSP_lineCompleteTransfer(kSecond, call, consult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
              static_cast<LONG>(kSecond));
    // Starts the hang-up, so the carrier is lost in the middle of the hook sequence.
    pump();
    loseCarrier();
    pump();
    EXPECT_EQ(replies(kSecond), (std::vector<LONG>{LONG(LINEERR_INVALLINESTATE)}));
    // Both calls were marked when the transfer began, so breaking it off has to release both, not
    // just the one the request was made for.
    EXPECT_FALSE(call->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
}

} // namespace
} // namespace tsp::provider::pbx::optiset::testing
