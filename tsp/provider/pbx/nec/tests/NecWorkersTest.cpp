// The NEC line's feature workers, each run through the line's request pump on the test clock:
// the keys they press, the screens and lamps they wait for, their time-outs, a lost carrier and
// their clean-up keys.

#include "NecFixture.h"

namespace nectest {
namespace {

constexpr uint32_t kKeyLF1 = 0x10;
constexpr uint32_t kKeyTransfer = 0x50;
constexpr uint32_t kKeyConference = 0x52;
constexpr uint32_t kKeyHold = 0x53;
constexpr uint32_t kKeySpeaker = 0x57;
constexpr uint32_t kDial = 0xD1A1; // stands for a dial in the key list

class NecWorkersTest : public NecTest {
protected:
    void startTalking()
    {
        start();
        first = addCall(kLF1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
        phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
        phone().SetDisplay(screen("                3201"));
        fake().clearCalls();
    }
    // The keys pressed and dials made since the last clear, in order.
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls()) {
            if (c.name == "TSDI_PressButton")
                out.push_back(c.args.at(0));
            else if (c.name == "TSDI_Dial" || c.name == "TSDI_DialString")
                out.push_back(kDial);
        }
        return out;
    }
    DRV_REQUESTID queue(DWORD type, CTSPCall* call, std::unique_ptr<CRequestParams> params)
    {
        auto request = std::make_unique<CAsyncRequest>(type, ++m_id, true);
        request->SetCall(call);
        request->SetParams(std::move(params));
        EXPECT_TRUE(line().QueueRequest(request));
        return m_id;
    }
    void pass(int64_t ms = 0)
    {
        if (ms)
            clock->advanceMs(ms);
        line().RunAsyncRequests();
    }
    std::vector<LONG> completions() const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == m_id)
                out.push_back(c.result);
        return out;
    }
    std::unique_ptr<CTransferParams> transfer(CTSPCall* consult, const char16_t* digits = u"")
    {
        auto p = std::make_unique<CTransferParams>();
        p->consultCall = consult;
        p->transferButton = kTransferButton;
        p->digits = digits;
        return p;
    }
    std::unique_ptr<CConferenceParams> conference(CTSPCall* conf, CTSPCall* consult)
    {
        auto p = std::make_unique<CConferenceParams>();
        p->confCall = conf;
        p->consultCall = consult;
        p->conferenceButton = kConferenceButton;
        return p;
    }
    CCall* consultation()
    {
        auto* call = new CCall(&line(), nullptr, 0xFFFFFFFF, -1);
        line().AddCall(call);
        call->SetRequestPending(true);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        return call;
    }

    CCall* first = nullptr;
    DRV_REQUESTID m_id = 0x700;
};

TEST_F(NecWorkersTest, SetupTransferHoldsTheCallOnXfrAndGivesTheConsultationDialTone)
{
    startTalking();
    CCall* consult = consultation();
    queue(REQUEST_SETUPTRANSFER, first, transfer(consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_EQ(line().GetFirstCallButton(), kLF1);
    EXPECT_EQ(consult->GetButtonID(), kTransferButton);
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
    phone().SetDisplay(screen("  XFR"));
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(line().GetSelectedCall(), consult);
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    // No dial tone event reached the consultation itself: plain (normal) dial tone.
    EXPECT_EQ(consult->GetCallStateMode(), LINEDIALTONEMODE_NORMAL);
    EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_TRUE(logged("CNECdt::processSetupTransfer - Completed!"));
}

TEST_F(NecWorkersTest, SetupTransferFailuresPressTransferAgainUnlessTheCarrierIsLost)
{
    struct Case {
        const char* what;
        int kind; // 0 the screen never changes, 1 the consultation idles, 2 lost carrier
        LONG result;
        std::vector<uint32_t> keys;
    };
    const Case cases[] = {
        {"XFR never shown", 0, LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer}},
        {"consultation idles", 1, LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeyTransfer}},
        {"lost carrier", 2, LINEERR_INVALLINESTATE, {kKeyTransfer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startTalking();
        CCall* consult = consultation();
        queue(REQUEST_SETUPTRANSFER, first, transfer(consult));
        pass();
        if (c.kind == 0) {
            pass(3999);
            EXPECT_TRUE(completions().empty());
            pass(1);
        } else if (c.kind == 1) {
            consult->SetState(LINECALLSTATE_IDLE, 0);
            pass();
        } else {
            line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
            pass();
        }
        EXPECT_EQ(completions(), (std::vector<LONG>{c.result}));
        EXPECT_EQ(keys(), c.keys);
        provider.reset();
    }
}

TEST_F(NecWorkersTest, BlindTransferToABusyDestinationTakesTheCallBack)
{
    for (bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "answered");
        startTalking();
        queue(REQUEST_BLINDTRANSFER, first, transfer(nullptr, u"4568"));
        pass();
        phone().SetDisplay(screen("  XFR"));
        pass();
        EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
        EXPECT_EQ(line().GetSelectedCall(), nullptr);
        line().SetLastDspEvent(line::kDspEventDialTone);
        pass();
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial}));
        line().OnDialComplete(true);
        pass();
        phone().SetDisplay(screen(busy ? "  XFR    BSY 4568" : "  XFR           4568"));
        pass(1999);
        EXPECT_TRUE(completions().empty());
        pass(1);
        if (busy) {
            EXPECT_TRUE(logged("CNECdt::processBlindTransfer - BSY in display"));
            EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
            EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, kKeyTransfer}));
            EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
            EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
            EXPECT_EQ(line().GetSelectedCall(), first);
        } else {
            EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, kKeySpeaker}));
            phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
            pass();
            pass();
            EXPECT_EQ(completions(), (std::vector<LONG>{0}));
        }
        EXPECT_FALSE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
        provider.reset();
    }
}

TEST_F(NecWorkersTest, HoldAndUnholdUseTheHoldKeyTheCallsKeyAndTheSpeaker)
{
    startTalking();
    queue(REQUEST_HOLD, first, nullptr);
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold}));
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    pass();
    pass(999);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold}));
    pass(1);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold, kKeySpeaker}));
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLD);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));

    fake().clearCalls();
    queue(REQUEST_UNHOLD, first, nullptr);
    pass();
    pass(999);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1}));
    pass(1);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1, kKeySpeaker}));
    pass();
    EXPECT_TRUE(completions().empty());
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), first);
}

// The PBX turns the speaker off by itself when the call goes on hold; its lamp change can reach
// the line a pass after the wink. The worker must not press Speaker in between: the press would
// take the set off hook again and the hold would never see the lamp go out.
TEST_F(NecWorkersTest, HoldLeavesTheSpeakerToThePbxThatTurnsItOffAfterTheWink)
{
    startTalking();
    queue(REQUEST_HOLD, first, nullptr);
    pass();
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    pass();
    pass(50);
    pass(200);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    pass();
    pass();
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold}));
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLD);
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
}

// Unhold the other way round: the PBX takes the call back onto the speaker at the key, and its
// lamp can come a pass later; a Speaker press in between would hang the call up.
TEST_F(NecWorkersTest, UnholdLeavesTheSpeakerToThePbxThatTurnsItOnAfterTheKey)
{
    startTalking();
    first->SetState(LINECALLSTATE_ONHOLD, 0);
    line().SetSelectedCall(nullptr);
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    fake().clearCalls();
    queue(REQUEST_UNHOLD, first, nullptr);
    pass();
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    pass();
    pass(200);
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
    pass();
    pass();
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1}));
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
}

// A Speaker lamp that never goes out ends the hold after 4000 ms instead of holding the line's
// exclusive request for ever.
TEST_F(NecWorkersTest, HoldGivesUpWhenTheSpeakerStaysOn)
{
    startTalking();
    fake().setResult("TSDI_PressButton", TSDI_SUCCESS);
    queue(REQUEST_HOLD, first, nullptr);
    pass();
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    pass();
    pass(1000);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold, kKeySpeaker}));
    pass(3999);
    EXPECT_TRUE(completions().empty());
    pass(1);
    EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
}

TEST_F(NecWorkersTest, ConferenceSetUpPreparedAndAdded)
{
    startTalking();
    auto* conf = new CCall(&line(), nullptr, 0xFFFFFFFF, -1);
    line().AddCall(conf);
    conf->SetRequestPending(true);
    CCall* consult = consultation();
    queue(REQUEST_SETUPCONFERENCE, first, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_EQ(conf->GetButtonID(), kLF1);
    EXPECT_EQ(consult->GetButtonID(), kConferenceButton);
    phone().SetDisplay(screen("  XFR"));
    pass();
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(conf->GetOrigin(), LINECALLORIGIN_CONFERENCE);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(consult->GetCallStateMode(), LINEDIALTONEMODE_NORMAL);
    EXPECT_EQ(line().GetSelectedCall(), consult);
    EXPECT_EQ(line().GetBaseCall(), first);
    EXPECT_EQ(line().GetNumCallsInConference(conf), 2u);

    // The consultation answered: the Conference key joins it.
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    fake().clearCalls();
    queue(REQUEST_ADDTOCONFERENCE, nullptr, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConference}));
    pass(3999);
    EXPECT_TRUE(completions().empty());
    phone().SetLampMode(kConferenceButton, PHONELAMPMODE_STEADY, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(line().GetSelectedCall(), conf);
    EXPECT_EQ(line().GetBaseCall(), nullptr);

    // The three parties fill the Dterm's conference: the check refuses another. The worker
    // itself runs on a request the test builds.
    EXPECT_EQ(line().CanCallPrepareAddToConference(conf), LINEERR_CONFERENCEFULL);
    CCall* third = consultation();
    fake().clearCalls();
    phone().SetDisplay(screen("                3201"));
    queue(REQUEST_PREPAREADDTOCONFERENCE, nullptr, conference(conf, third));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    phone().SetDisplay(screen("  XFR"));
    pass();
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(line().GetSelectedCall(), third);
    // The DSP's dial tone reached the consultation first (an external one): it keeps that mode.
    third->SetState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_EXTERNAL);
    pass(3000);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(third->GetConferenceCall(), conf);
    EXPECT_EQ(third->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(third->GetCallStateMode(), LINEDIALTONEMODE_EXTERNAL);
    EXPECT_EQ(line().GetBaseCall(), conf);
}

TEST_F(NecWorkersTest, CompleteTransferHangsUpAndIdlesBothCalls)
{
    startTalking();
    first->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    CCall* consult = addCall(kTransferButton, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"4567");
    line().SetSelectedCall(consult);
    queue(REQUEST_COMPLETETRANSFER, first, transfer(consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeySpeaker}));
    pass();
    // The Transfer key has no lamp: the consultation reads off at once.
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    phone().SetLampMode(kLF1, PHONELAMPMODE_OFF, 0);
    pass();
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_TRUE(logged("CNECdt::processCompleteTransfer - Completed!"));
}

} // namespace
} // namespace nectest
