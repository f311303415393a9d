// The NEC line's feature checks and the seize and release sub-machines its line workers run: the
// keys they press (the call's key, Speaker 0x57, Transfer 0x50), the lamps they wait for and the
// bounds of those waits.

#include "NecFixture.h"

namespace nectest {
namespace {

constexpr uint32_t kKeyLF1 = 0x10;
constexpr uint32_t kKeyTransfer = 0x50;
constexpr uint32_t kKeySpeaker = 0x57;

class NecFeaturesTest : public NecTest {
protected:
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls("TSDI_PressButton"))
            out.push_back(c.args.at(0));
        return out;
    }
    // One pass of the pump over a sub-machine: the time-out mark, then the worker.
    template<typename Worker>
    void pass(CAsyncRequest& request, Worker worker)
    {
        request.CheckTimeout();
        (line().*worker)(&request);
    }
};

// The key only picks the appearance: the Speaker key goes in the very next pass (the clock does
// not move), then the seize waits for the key's lamp.
TEST_F(NecFeaturesTest, SeizePressesTheKeyThenAtOnceTheSpeakerAndWaitsForTheLamp)
{
    for (const DWORD callState : {LINECALLSTATE_UNKNOWN, LINECALLSTATE_OFFERING}) {
        SCOPED_TRACE(callState == LINECALLSTATE_UNKNOWN ? "make call" : "answer");
        start();
        CCall* call = addCall(kLF1, callState, callState == LINECALLSTATE_OFFERING ? 1 : 0);
        CAsyncRequest request(callState == LINECALLSTATE_UNKNOWN ? REQUEST_MAKECALL : REQUEST_ANSWER, 0, true);
        request.SetCall(call);
        fake().clearCalls();
        pass(request, &CNECdt::processSeizeAddress);
        EXPECT_EQ(request.GetState(), STEP_WORKING);
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1}));
        pass(request, &CNECdt::processSeizeAddress);
        EXPECT_EQ(request.GetState(), 11u);
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1, kKeySpeaker}));
        pass(request, &CNECdt::processSeizeAddress);
        EXPECT_EQ(request.GetState(), 11u);
        phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
        pass(request, &CNECdt::processSeizeAddress);
        EXPECT_EQ(request.GetState(), STEP_COMPLETE);
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1, kKeySpeaker}));
        request.SetCall(nullptr);
        provider.reset();
    }
}

TEST_F(NecFeaturesTest, SeizeEndsAtOnceOnASteadyKeyAndFailsOnTimeOutOrALostPress)
{
    struct Case {
        const char* what;
        bool steady;      // LF1 already steady
        bool speakerOn;   // the set talks on its speaker already
        bool pressFails;
        bool timeOut;
        DWORD step;
        LONG result;
        std::vector<uint32_t> keys;
    };
    const Case cases[] = {
        {"key steady: done, no key", true, false, false, false, STEP_COMPLETE, 0, {}},
        {"speaker on: no Speaker press", false, true, false, false, 11, 0, {kKeyLF1}},
        {"press lost", false, false, true, false, STEP_FAIL, LINEERR_OPERATIONFAILED, {kKeyLF1}},
        {"lamp never steady", false, false, false, true, STEP_FAIL, LINEERR_OPERATIONFAILED, {kKeyLF1, kKeySpeaker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        CCall* call = addCall(kLF1, LINECALLSTATE_UNKNOWN);
        if (c.steady)
            phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
        if (c.speakerOn)
            phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
        if (c.pressFails)
            fake().setResult("TSDI_PressButton", TSDI_FAILURE);
        CAsyncRequest request(REQUEST_MAKECALL, 0, true);
        request.SetCall(call);
        fake().clearCalls();
        for (int i = 0; i < 3 && request.GetState() != STEP_COMPLETE && request.GetState() != STEP_FAIL; ++i)
            pass(request, &CNECdt::processSeizeAddress);
        if (c.timeOut) {
            clock->advanceMs(3999);
            pass(request, &CNECdt::processSeizeAddress);
            EXPECT_EQ(request.GetState(), 11u);
            clock->advanceMs(1);
            pass(request, &CNECdt::processSeizeAddress);
            EXPECT_TRUE(logged("CNECdt::processSeizeAddress - Timed out!"));
        }
        EXPECT_EQ(request.GetState(), c.step);
        EXPECT_EQ(request.GetResult(), c.result);
        EXPECT_EQ(keys(), c.keys);
        request.SetCall(nullptr);
        fake().setResult("TSDI_PressButton", TSDI_SUCCESS);
        provider.reset();
    }
}

TEST_F(NecFeaturesTest, ReleaseTurnsTheSpeakerOffOrTakesTheHeldCallBack)
{
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_CONNECTED, 1);
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
    CAsyncRequest request(REQUEST_DROP, 0, true);
    request.SetCall(call);
    fake().clearCalls();
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), 12u);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeySpeaker}));
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), 12u);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), STEP_COMPLETE);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    request.SetCall(nullptr);

    // A consultation while its first call waits pending transfer: the Transfer key takes the
    // held call back instead of the Speaker key.
    CCall* held = addCall(kLF1, LINECALLSTATE_ONHOLDPENDTRANSFER);
    CCall* consult = addCall(kTransferButton, LINECALLSTATE_RINGBACK, 0);
    CAsyncRequest drop(REQUEST_DROP, 0, true);
    drop.SetCall(consult);
    fake().clearCalls();
    pass(drop, &CNECdt::processReleaseAppearance);
    EXPECT_TRUE(logged("CNECdt::processReleaseAppearance - do processUnholdConsult."));
    EXPECT_EQ(drop.GetState(), STEP_COMPLETE);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_EQ(held->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    drop.SetCall(nullptr);
}

// The Speaker lamp that never goes out ends the release after 4000 ms instead of holding the
// line's exclusive request for ever.
TEST_F(NecFeaturesTest, ReleaseGivesUpWhenTheSpeakerStaysOn)
{
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_CONNECTED, 1);
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
    CAsyncRequest request(REQUEST_DROP, 0, true);
    request.SetCall(call);
    pass(request, &CNECdt::processReleaseAppearance);
    clock->advanceMs(3999);
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), 12u);
    clock->advanceMs(1);
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), STEP_FAIL);
    EXPECT_EQ(request.GetResult(), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(logged("CNECdt::processReleaseAppearance - Timed out"));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    request.SetCall(nullptr);
}

// Dropping a conference idles its members with it: none is left CONNECTED when the Speaker lamp
// goes out before the appearance lamps.
TEST_F(NecFeaturesTest, ReleasingAConferenceIdlesItsMembers)
{
    start();
    CCall* conf = addCall(kLF1, LINECALLSTATE_CONNECTED, 1);
    conf->SetConferenceCall(conf);
    CCall* first = addCall(kLF1, LINECALLSTATE_CONFERENCED, 0, u"3201");
    first->SetConferenceCall(conf);
    CCall* added = addCall(kConferenceButton, LINECALLSTATE_CONFERENCED, 0, u"4567");
    added->SetConferenceCall(conf);
    line().SetSelectedCall(conf);
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
    CAsyncRequest request(REQUEST_DROP, 0, true);
    request.SetCall(conf);
    pass(request, &CNECdt::processReleaseAppearance);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    pass(request, &CNECdt::processReleaseAppearance);
    EXPECT_EQ(request.GetState(), STEP_COMPLETE);
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(added->GetCallState(), LINECALLSTATE_IDLE);
    request.SetCall(nullptr);
}

TEST_F(NecFeaturesTest, ReleaseFailedCallTurnsTheSpeakerOffThenHangsUp)
{
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_DIALTONE, 1);
    fake().clearCalls();
    line().ReleaseFailedCall(call);
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 1u);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
    fake().clearCalls();
    line().ReleaseFailedCall(call);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeySpeaker}));
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 1u);
}

TEST_F(NecFeaturesTest, TheChecksRefuseWhatTheDtermCannotDo)
{
    start();
    // An open, in-service line: the base checks pass for a selected connected call.
    CCall* call = addCall(kLF1, LINECALLSTATE_CONNECTED, 1);
    line().SetSelectedCall(call);
    line().SetDevStatus(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, true);
    EXPECT_EQ(line().CanCallDrop(call), 0);
    EXPECT_EQ(line().CanCallSetupTransfer(call), 0);
    EXPECT_EQ(line().CanCallBlindTransfer(call), 0);
    EXPECT_EQ(line().CanCallSetupConference(call), 0);

    // A call pending transfer on the address: the connected consultation is not dropped.
    CCall* held = addCall(kLF2, LINECALLSTATE_ONHOLDPENDTRANSFER);
    held->SetButtonID(kLF1);
    EXPECT_EQ(line().CanCallDrop(call), LINEERR_OPERATIONUNAVAIL);
    held->IdleIt();

    // A conferenced call is not transferred.
    call->SetConferenceCall(call);
    EXPECT_EQ(line().CanCallSetupTransfer(call), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(line().CanCallBlindTransfer(call), LINEERR_INVALCALLSTATE);
    call->SetConferenceCall(nullptr);

    // A call on the Transfer or Conference key cannot start a conference.
    call->SetButtonID(kTransferButton);
    EXPECT_EQ(line().CanCallSetupConference(call), LINEERR_OPERATIONUNAVAIL);
    call->SetButtonID(kConferenceButton);
    EXPECT_EQ(line().CanCallSetupConference(call), LINEERR_OPERATIONUNAVAIL);
    call->SetButtonID(kLF1);
}

} // namespace
} // namespace nectest
