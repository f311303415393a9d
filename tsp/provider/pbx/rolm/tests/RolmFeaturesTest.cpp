// The ROLM line's feature checks and the seize and release sub-machines its line workers run: the
// keys they press, the hook flash of a release and its second try, the consultation taken back
// with Connect, and the message-waiting refusals by kind and variant.

#include "RolmFixture.h"

namespace rolmtest {
namespace {

// These are the codes passed to TSDI_PressButton. They are not the button IDs, such as kLF9, by
// which the tests address lamps and calls.
constexpr uint32_t kKeyLF9 = 0xD8;
constexpr uint32_t kKeyConnect = 0xF7;

// Plays the part of the request pump by hand: a test sets lamps or moves the clock, runs one pass
// of a worker, and then looks at the request's state and at what reached the faked TSDI functions.
class RolmFeaturesTest : public RolmTest {
protected:
    // Returns the first argument of each key press in call order. Tests clear the record just
    // before the worker runs, so that setting up does not count.
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls("TSDI_PressButton"))
            out.push_back(c.args.at(0));
        return out;
    }
    std::vector<uint32_t> hooks() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls("TSDI_SetHookState"))
            out.push_back(c.args.at(0));
        return out;
    }
    // One pump pass. The timeout is checked before the worker runs, so a test that has moved the
    // clock past a wait sees the worker react in the very next pass. The worker is given as a
    // member function pointer of the line, which lets every test share this helper.
    template<typename Worker>
    void pass(CAsyncRequest& request, Worker worker)
    {
        request.CheckTimeout();
        (line().*worker)(&request);
    }
};

// A lamp that is already steady ends the request in one pass without a key press. Otherwise the
// first pass presses the key and leaves the request working, and the second decides by the lamp or
// the timeout.
TEST_F(RolmFeaturesTest, SeizePressesTheKeyAndWaitsForItsLamp)
{
    struct Case {
        const char* what;
        bool steady;
        // Read only when the lamp is not steady at the start.
        bool lampComes;
        DWORD step;
        std::vector<uint32_t> keys;
    };
    const Case cases[] = {
        {"already steady", true, false, STEP_COMPLETE, {}},
        {"steady after the press", false, true, STEP_COMPLETE, {kKeyLF9}},
        {"never steady", false, false, STEP_FAIL, {kKeyLF9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        CCall* call = addCall(kLF9, LINECALLSTATE_UNKNOWN);
        if (c.steady)
            phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        CAsyncRequest request(REQUEST_MAKECALL, 0, true);
        request.SetCall(call);
        // Drops whatever the start and the new call recorded, so that an empty key list really
        // means no press by the worker.
        fake().clearCalls();
        pass(request, &CRLM8000::processSeizeAddress);
        if (!c.steady) {
            EXPECT_EQ(request.GetState(), STEP_WORKING);
            if (c.lampComes)
                phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
            else
                clock->advanceMs(4000);
            pass(request, &CRLM8000::processSeizeAddress);
        }
        EXPECT_EQ(request.GetState(), c.step);
        // The failing case also expects a single press: a seize that times out is not tried again.
        EXPECT_EQ(keys(), c.keys);
        if (c.step == STEP_FAIL) {
            EXPECT_EQ(request.GetResult(), LINEERR_OPERATIONFAILED);
            EXPECT_TRUE(logged("CRLM8000::processSeizeAddress - Timed out!"));
        }
        // The request lives until the end of the loop body and so outlasts the provider reset
        // below. Its call is detached first, so that it holds no pointer into what the reset tears
        // down.
        request.SetCall(nullptr);
        provider.reset();
    }
}

// A flash is off hook, one second, on hook. The lamp then has four seconds to go off before the
// flash is repeated, and a second failure ends the request.
TEST_F(RolmFeaturesTest, ReleaseFlashesTheHookAndTriesOnceMore)
{
    struct Case {
        const char* what;
        int lampOffAfterFlash;  // 1: after the first flash, 2: after the second, 0: never
        DWORD step;
        LONG result;
        // Each flash makes two changes, so one flash gives 2 and a flash with its second try gives
        // 4. The last case stays at 4, which rules out a third flash.
        size_t hookChanges;
    };
    const Case cases[] = {
        {"first flash", 1, STEP_COMPLETE, 0, 2},
        {"second flash", 2, STEP_COMPLETE, 0, 4},
        {"lamp stays", 0, STEP_FAIL, LINEERR_OPERATIONFAILED, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        CCall* call = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        CAsyncRequest request(REQUEST_DROP, 0, true);
        request.SetCall(call);
        fake().clearCalls();
        pass(request, &CRLM8000::processReleaseAppearance);  // off hook
        // 999 ms and then 1 ms pin the wait to exactly one second: the hook must not change in the
        // first pass and must change in the next.
        clock->advanceMs(999);
        pass(request, &CRLM8000::processReleaseAppearance);
        EXPECT_EQ(hooks().size(), 1u);  // not on hook before the second is up
        clock->advanceMs(1);
        pass(request, &CRLM8000::processReleaseAppearance);  // on hook
        EXPECT_EQ(hooks(), (std::vector<uint32_t>{TSDI_OFFHOOK, TSDI_ONHOOK}));
        if (c.lampOffAfterFlash == 1)
            phone().SetLampMode(kLF9, PHONELAMPMODE_OFF, 0);
        else
            clock->advanceMs(4000);
        // With the lamp off this pass completes the release. With the four seconds used up it
        // starts the second try instead.
        pass(request, &CRLM8000::processReleaseAppearance);
        if (c.lampOffAfterFlash != 1) {
            EXPECT_TRUE(logged("CRLM8000::processDrop - retrying drop due to no lamp off"));
            // The second flash has its own one second wait and, after it, its own wait for the
            // lamp.
            clock->advanceMs(1000);
            pass(request, &CRLM8000::processReleaseAppearance);
            if (c.lampOffAfterFlash == 2)
                phone().SetLampMode(kLF9, PHONELAMPMODE_OFF, 0);
            else
                clock->advanceMs(4000);
            pass(request, &CRLM8000::processReleaseAppearance);
        }
        EXPECT_EQ(request.GetState(), c.step);
        EXPECT_EQ(request.GetResult(), c.result);
        EXPECT_EQ(hooks().size(), c.hookChanges);
        // The call goes idle exactly when the release succeeds. After a failure it must keep a
        // live state, since the lamp says that the line is still in use.
        EXPECT_EQ(call->GetCallState() == LINECALLSTATE_IDLE, c.step == STEP_COMPLETE);
        if (c.step == STEP_FAIL) {
            EXPECT_TRUE(logged("CRLM8000::processReleaseAppearance - Timed out"));
        }
        // Detached before the provider goes, as the request is destroyed later than the provider.
        request.SetCall(nullptr);
        provider.reset();
    }
}

// The length of the consultation's number picks the way of release. 4567 has 4 characters, fewer
// than 7, so Connect is pressed to return to the held call. 5551234567 has 10, so the hook is
// flashed.
TEST_F(RolmFeaturesTest, ReleaseOfAShortConsultationTakesTheHeldCallBack)
{
    start();
    // The held call waits on the Connect key; the consultation (an internal 4-digit number) is
    // on LF9.
    CCall* held = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
    CCall* consult = addCall(kLF9, LINECALLSTATE_RINGBACK);
    consult->SetDisplay(screen("4567"));
    line().SetConsultationButton(kLF9);
    // The winking call waiting lamp stands for the held call. Its going off is what later ends the
    // request.
    phone().SetLampMode(kCallWaiting, PHONELAMPMODE_WINK, 0);
    CAsyncRequest request(REQUEST_DROP, 0, true);
    request.SetCall(consult);
    fake().clearCalls();
    pass(request, &CRLM8000::processReleaseAppearance);
    EXPECT_TRUE(logged("CRLM8000::processReleaseAppearance - less than 7 dial chars, do unhold."));
    pass(request, &CRLM8000::processReleaseAppearance);
    // Two passes have run and the key was pressed once. The hook must stay untouched on this path.
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConnect}));
    EXPECT_TRUE(hooks().empty());
    // The lamp still winks, so a further pass has to keep waiting and must not report success.
    pass(request, &CRLM8000::processReleaseAppearance);
    EXPECT_NE(request.GetState(), STEP_COMPLETE);
    // The pump runs the worker before the lamp handler sees the lamp.
    phone().SetLampMode(kCallWaiting, PHONELAMPMODE_OFF, 0);
    pass(request, &CRLM8000::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), STEP_COMPLETE);
    // The worker itself settles both calls: the held one becomes connected and selected, and the
    // consultation goes idle, all before any lamp event is delivered.
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), held);
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    // The lamp event arrives after the worker has finished. It must not undo the result: the held
    // call stays connected and selected.
    line().EventLampStatus(kCallWaiting, PHONELAMPMODE_OFF);
    EXPECT_TRUE(logged("Call Waiting Light Went Out"));
    // The call has moved from the Connect key to LF9, the key the consultation had used.
    EXPECT_EQ(held->GetButtonID(), kLF9);
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), held);
    request.SetCall(nullptr);

    // A 10-digit far number is dropped with the hook flash.
    CCall* held2 = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
    // The held call on the Connect key is what makes this call a consultation. It is not looked at
    // again.
    CCall* far = addCall(kLF8, LINECALLSTATE_RINGBACK);
    far->SetDisplay(screen("5551234567"));
    CAsyncRequest drop(REQUEST_DROP, 0, true);
    drop.SetCall(far);
    fake().clearCalls();
    pass(drop, &CRLM8000::processReleaseAppearance);
    EXPECT_TRUE(logged("CRLM8000::processReleaseAppearance - Found Consultation, drop all."));
    // Only one pass was run, so the flash has got no further than off hook.
    EXPECT_EQ(hooks(), (std::vector<uint32_t>{TSDI_OFFHOOK}));
    drop.SetCall(nullptr);
    (void)held2;
}

// The checks depend on the other calls of the line as well as on the call passed in, so the order
// of the steps matters: the same connected call is accepted, refused and accepted again as the
// pending call comes and goes.
TEST_F(RolmFeaturesTest, ChecksRefuseWhatTheSetCannotDo)
{
    start();
    CRLM8000& l = line();
    CCall* ringing = addCall(kLF9, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    EXPECT_EQ(l.CanCallHold(ringing), LINEERR_INVALCALLSTATE);
    // Frees LF9 for the connected call added next.
    ringing->IdleIt();
    CCall* connected = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    l.SetSelectedCall(connected);
    EXPECT_EQ(l.CanCallHold(connected), 0);
    EXPECT_EQ(l.CanCallDrop(connected), 0);
    CCall* pending = addCall(kLF8, LINECALLSTATE_ONHOLDPENDTRANSFER);
    // Hold was allowed for this call a moment ago. The new call pending transfer on LF8 is the one
    // thing that changed.
    EXPECT_EQ(l.CanCallHold(connected), LINEERR_INVALCALLSTATE);
    // A connected consultation is not dropped while a call waits for its transfer; one that
    // rings back is.
    EXPECT_EQ(l.CanCallDrop(connected), LINEERR_OPERATIONUNAVAIL);
    connected->SetState(LINECALLSTATE_RINGBACK, 0);
    EXPECT_EQ(l.CanCallDrop(connected), 0);
    connected->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    // With the pending call gone, setting up a conference is allowed.
    pending->IdleIt();
    EXPECT_EQ(l.CanCallSetupConference(connected), 0);
    // The qualified name asks the base class directly, so this checks that the line gives the same
    // answer as its base for a connected call.
    EXPECT_EQ(l.CanCallPrepareAddToConference(connected), l.CPbxLineDevice::CanCallPrepareAddToConference(connected));
}

// Kind 1 is accepted on the 8000 and refused on the 9006, and kind 2 the other way round. The 9005
// is tested with kind 2 alone, which it refuses like the 8000.
TEST_F(RolmFeaturesTest, MessageWaitingIsRefusedForTheOtherVariantsKind)
{
    struct Case {
        const char16_t* sw;
        DWORD kind;
        LONG refused;
    };
    const Case cases[] = {
        {u"Rolm 8000 Series", 1, 0},
        {u"Rolm 8000 Series", 2, LINEERR_OPERATIONUNAVAIL},
        {u"Rolm 9751 Series (9005 and earlier)", 2, LINEERR_OPERATIONUNAVAIL},
        {u"Rolm 9751 Series (9006 and later)", 1, LINEERR_OPERATIONUNAVAIL},
        {u"Rolm 9751 Series (9006 and later)", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToNarrow(c.sw) + " kind " + std::to_string(c.kind));
        // The switch name is given at the start here, so every case gets a new provider instead of
        // a changed switch type.
        start(c.sw);
        EXPECT_EQ(line().MessageWaitingRefusal(c.kind), c.refused);
        provider.reset();
    }
}

// A key press alone does not change the call. Hold is finished by a winking lamp and unhold by a
// steady one, and the second half uses the held call that the first half leaves behind.
TEST_F(RolmFeaturesTest, HoldWaitsForTheWinkAndUnholdForTheSteadyLamp)
{
    start();
    CCall* call = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    line().SetSelectedCall(call);
    phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
    CAsyncRequest hold(REQUEST_HOLD, 0, true);
    hold.SetCall(call);
    fake().clearCalls();
    pass(hold, &CRLM8000::processHold);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{0xDF}));
    pass(hold, &CRLM8000::processHold);
    // The lamp is still steady after the press, so the request must remain open.
    EXPECT_EQ(hold.GetState(), STEP_WORKING);
    phone().SetLampMode(kLF9, PHONELAMPMODE_WINK, 0);
    pass(hold, &CRLM8000::processHold);
    pass(hold, &CRLM8000::processHold);
    EXPECT_TRUE(logged("CRLM8000::processHold - Completed!"));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    // A held call is no longer the selected one. Unhold has to select it again, which the end of
    // the test checks.
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    hold.SetCall(nullptr);

    CAsyncRequest unhold(REQUEST_UNHOLD, 0, true);
    unhold.SetCall(call);
    fake().clearCalls();
    pass(unhold, &CRLM8000::processUnhold);
    // An ordinary held call is taken back with its own line key, unlike the held call of a
    // consultation, which needs Connect.
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF9}));
    phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
    pass(unhold, &CRLM8000::processUnhold);
    pass(unhold, &CRLM8000::processUnhold);
    EXPECT_TRUE(logged("CRLM8000::processUnhold - Completed!"));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), call);
    unhold.SetCall(nullptr);
}

// The call waits on the Connect key, so the worker watches the call waiting lamp and expects it to
// go off, where an ordinary unhold expects its line lamp to turn steady.
TEST_F(RolmFeaturesTest, UnholdOfAConsultationsHeldCallPressesConnect)
{
    // Runs once with the lamp going off and once with it winking until the four seconds are over.
    for (bool lampGoesOff : {true, false}) {
        SCOPED_TRACE(lampGoesOff);
        start();
        CCall* held = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
        phone().SetLampMode(kCallWaiting, PHONELAMPMODE_WINK, 0);
        CAsyncRequest unhold(REQUEST_UNHOLD, 0, true);
        unhold.SetCall(held);
        fake().clearCalls();
        pass(unhold, &CRLM8000::processUnhold);
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConnect}));
        if (lampGoesOff)
            phone().SetLampMode(kCallWaiting, PHONELAMPMODE_OFF, 0);
        else
            clock->advanceMs(4000);
        pass(unhold, &CRLM8000::processUnhold);
        if (lampGoesOff) {
            EXPECT_TRUE(logged("CRLM8000::processUnhold - Completed!"));
            EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
            EXPECT_EQ(line().GetSelectedCall(), held);
        } else {
            EXPECT_EQ(unhold.GetResult(), LINEERR_OPERATIONFAILED);
            // A failed unhold leaves the call pending transfer as it was, so the line does not
            // show a connection that was never made.
            EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
        }
        unhold.SetCall(nullptr);
        provider.reset();
    }
}

} // namespace
} // namespace rolmtest
