// The ROLM line's feature workers run through the line's request pump on the test clock: the
// keys they press, the lamps they wait for, the hook flash, and the call-waiting wink a blind
// transfer makes for itself.

#include "RolmFixture.h"
#include "tsp/provider/line/MessageWaiting.h"

namespace rolmtest {
namespace {

constexpr uint32_t kKeyTransfer = 0xEB;
constexpr uint32_t kKeyConnect = 0xF7;
constexpr uint32_t kKeyConference = 0xF0;
constexpr uint32_t kKeyLF9 = 0xD8;
constexpr uint32_t kOff = 0xF0F;
constexpr uint32_t kOn = 0x0F0;
constexpr uint32_t kDial = 0xD1A1;  // stands for a dial in the key list

class RolmWorkersTest : public RolmTest {
protected:
    void startTalking()
    {
        start();
        first = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        fake().clearCalls();
    }
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls()) {
            if (c.name == "TSDI_PressButton")
                out.push_back(c.args.at(0));
            else if (c.name == "TSDI_Dial" || c.name == "TSDI_DialString")
                out.push_back(kDial);
            else if (c.name == "TSDI_SetHookState")
                out.push_back(c.args.at(0) == TSDI_OFFHOOK ? 0xF0F : 0x0F0);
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
    std::unique_ptr<CTransferParams> transfer(const char16_t* digits)
    {
        auto p = std::make_unique<CTransferParams>();
        p->transferButton = kTransferKey;
        p->digits = digits;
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
    std::unique_ptr<CTransferParams> consultTransfer(CTSPCall* consult)
    {
        auto p = std::make_unique<CTransferParams>();
        p->transferButton = kTransferKey;
        p->consultCall = consult;
        return p;
    }
    std::unique_ptr<CConferenceParams> conference(CTSPCall* conf, CTSPCall* consult)
    {
        auto p = std::make_unique<CConferenceParams>();
        p->confCall = conf;
        p->consultCall = consult;
        p->conferenceButton = kConferenceKey;
        return p;
    }
    // A lamp as the channel thread delivers it: the set's lamp, the pump, then the handler.
    void lampAfterPump(int button, DWORD mode)
    {
        phone().SetLampMode(static_cast<DWORD>(button), mode, 0);
        pass();
        lamp(button, mode);
    }
    // The consultation hold's lamp of the variant.
    DWORD heldMode() const { return line().GetVariant() == kVariant9006 ? PHONELAMPMODE_FLASH : PHONELAMPMODE_WINK; }
    // A transfer set up from the call on LF9: the call parked on Connect, the consultation on LF9
    // at dial tone, selected.
    CCall* setUpTransfer()
    {
        CCall* consult = consultation();
        queue(REQUEST_SETUPTRANSFER, first, consultTransfer(consult));
        pass();
        lampAfterPump(kCallWaiting, heldMode());
        line().SetLastDspEvent(line::kDspEventDialTone);
        pass();
        pass();
        return consult;
    }

    CCall* first = nullptr;
    DRV_REQUESTID m_id = 0;
};

// F1: the Transfer key's consultation hold winks the call-waiting lamp; the worker marks that
// wink as its own, so no call is made on the Connect key for it.
TEST_F(RolmWorkersTest, BlindTransferIgnoresItsOwnWinkAndFlashesTheHook)
{
    startTalking();
    queue(REQUEST_BLINDTRANSFER, first, transfer(u"4567"));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_TRUE(line().IsCallWaitingWinkMarked());
    lamp(kCallWaiting, PHONELAMPMODE_WINK);
    EXPECT_TRUE(logged("EventLampStatus: Ignoring Call waiting wink event"));
    EXPECT_TRUE(liveCallsOn(kConnectKey).empty());
    pass();
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial}));
    line().OnDialComplete(true);
    pass();
    EXPECT_EQ(line().GetSelectedCall(), first);
    pass();
    pass(999);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, 0xF0F}));
    pass(1);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, 0xF0F, 0x0F0}));
    phone().SetLampMode(kLF9, PHONELAMPMODE_OFF, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_TRUE(liveCallsOn(kConnectKey).empty());
}

TEST_F(RolmWorkersTest, BlindTransferWithoutTheConsultationHoldTakesTheCallBack)
{
    startTalking();
    queue(REQUEST_BLINDTRANSFER, first, transfer(u"4567"));
    pass();
    pass(4000);
    EXPECT_EQ(loggedCount("CRLM8000::processBlindTransfer - Failed"), 1u) << capture.joined();
    EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kKeyConnect}));
    EXPECT_EQ(line().GetSelectedCall(), first);
    EXPECT_FALSE(line().IsCallWaitingWinkMarked());
}

// Setup transfer: Transfer puts the call on consultation hold; the held call is parked on the
// Connect key and the consultation takes its key, so the hold's own wink makes no call there.
TEST_F(RolmWorkersTest, SetupTransferParksTheHeldCallOnConnect)
{
    for (const char16_t* sw : {u"Rolm 8000 Series", u"Rolm 9751 Series (9006 and later)"}) {
        SCOPED_TRACE(WideToNarrow(sw));
        start(sw);
        first = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        fake().clearCalls();
        CCall* consult = consultation();
        queue(REQUEST_SETUPTRANSFER, first, consultTransfer(consult));
        pass();
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
        EXPECT_EQ(line().GetSelectedCall(), consult);
        // The other variant's lamp mode is no consultation hold.
        phone().SetLampMode(kCallWaiting,
                            line().GetVariant() == kVariant9006 ? PHONELAMPMODE_WINK : PHONELAMPMODE_FLASH, 0);
        pass();
        EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
        lampAfterPump(kCallWaiting, heldMode());
        EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
        EXPECT_EQ(first->GetButtonID(), kConnectKey);
        EXPECT_EQ(consult->GetButtonID(), kLF9);
        EXPECT_EQ(consult->GetAddressID(), first->GetAddressID());
        EXPECT_EQ(line().GetConsultationButton(), kLF9);
        EXPECT_EQ(liveCallsOn(kConnectKey), (std::vector<CTSPCall*>{first}));
        line().SetLastDspEvent(line::kDspEventDialTone);
        consult->SetState(LINECALLSTATE_DIALTONE, line().GetVariant() == kVariant9006 ? 1 : 4);
        pass();
        pass();
        EXPECT_EQ(completions(), (std::vector<LONG>{0}));
        EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
        EXPECT_EQ(consult->GetCallStateMode(), line().GetVariant() == kVariant9006 ? 1u : 4u);
        EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
        EXPECT_TRUE(logged("CRLM8000::processSetupTransfer - Completed!"));
        provider.reset();
    }
}

// A consultation the DSP's dial tone never reached (here step 11's time-out) takes the mode the
// DSP gives on the switch: internal (4) on the 8000, normal (1) on the 9751 from 9006 on.
TEST_F(RolmWorkersTest, ConsultationWithoutTheDspsDialToneTakesTheSwitchsMode)
{
    const std::pair<const char16_t*, DWORD> cases[] = {{u"Rolm 8000 Series", LINEDIALTONEMODE_INTERNAL},
                                                       {u"Rolm 9751 Series (9006 and later)", LINEDIALTONEMODE_NORMAL}};
    for (const auto& [sw, mode] : cases) {
        SCOPED_TRACE(WideToNarrow(sw));
        start(sw);
        first = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        CCall* consult = consultation();
        queue(REQUEST_SETUPTRANSFER, first, consultTransfer(consult));
        pass();
        lampAfterPump(kCallWaiting, heldMode());
        EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
        pass(999);
        EXPECT_TRUE(completions().empty());
        pass(1);
        pass();
        EXPECT_EQ(completions(), (std::vector<LONG>{0}));
        EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
        EXPECT_EQ(consult->GetCallStateMode(), mode);
        provider.reset();
    }
}

TEST_F(RolmWorkersTest, SetupTransferFailuresTakeTheHeldCallBack)
{
    struct Case {
        const char* what;
        int kind; // 0 no consultation hold, 1 the consultation idles after the swap, 2 lost carrier after it,
                  // 3 the call no longer held at step 1
        LONG result;
        std::vector<uint32_t> keys;
        bool consultRemoved;
        const char* trace; // the worker's last line
    };
    const Case cases[] = {
        {"Transfer press lost", 0, LINEERR_OPERATIONFAILED, {kKeyTransfer}, true,
         "CRLM8000::processSetupTransfer - Failed"},
        {"consultation idles", 1, LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeyConnect}, true,
         "CRLM8000::processSetupTransfer - Failed"},
        {"lost carrier", 2, LINEERR_INVALLINESTATE, {kKeyTransfer}, false,
         "CRLM8000::processSetupTransfer - Lost Carrier"},
        {"not held at step 1", 3, LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyLF9, kKeyConnect}, true,
         "CRLM8000::processSetupTransfer - Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startTalking();
        capture.clear();
        CCall* consult = consultation();
        const DWORD consultID = consult->GetCallID();
        queue(REQUEST_SETUPTRANSFER, first, consultTransfer(consult));
        pass();
        if (c.kind == 0) {
            pass(3999);
            EXPECT_TRUE(completions().empty());
            pass(1);
        } else {
            lampAfterPump(kCallWaiting, PHONELAMPMODE_WINK);
            EXPECT_EQ(first->GetButtonID(), kConnectKey);
            if (c.kind == 1) {
                consult->SetState(LINECALLSTATE_IDLE, 0);
            } else if (c.kind == 2) {
                line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
            } else {
                // The call came back before dial tone.
                first->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
                line().SetLastDspEvent(line::kDspEventDialTone);
                pass();
            }
            pass();
        }
        EXPECT_EQ(completions(), (std::vector<LONG>{c.result}));
        EXPECT_EQ(keys(), c.keys);
        EXPECT_TRUE(loggedLine(c.trace)) << capture.joined();
        EXPECT_EQ(CTSPCall::FromCallID(consultID) == nullptr, c.consultRemoved);
        // The held call is up again on its own key.
        EXPECT_EQ(first->GetButtonID(), kLF9);
        EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
        EXPECT_EQ(line().GetSelectedCall(), first);
        provider.reset();
    }
}

// F3: completing the transfer flashes the hook and waits for the consultation's key (LF9) to go
// dark: the Connect key the held call sits on has no lamp, and would pass before the PBX joined.
TEST_F(RolmWorkersTest, CompleteTransferWaitsForTheConsultationKeyLamp)
{
    startTalking();
    CCall* consult = setUpTransfer();
    ASSERT_EQ(completions(), (std::vector<LONG>{0}));
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    fake().clearCalls();
    first->SetRequestPending(true);
    consult->SetRequestPending(true);
    queue(REQUEST_COMPLETETRANSFER, first, consultTransfer(consult));
    pass();
    pass(999);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kOff}));
    pass(1);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kOff, kOn}));
    pass();
    EXPECT_TRUE(logged("CRLM8000::processCompleteTransfer - call waiting still on"));
    pass();
    pass(3000);
    EXPECT_TRUE(completions().empty());
    // The PBX joins the two: the held call's lamp goes out, then the consultation's key.
    lampAfterPump(kCallWaiting, PHONELAMPMODE_OFF);
    EXPECT_TRUE(completions().empty());
    EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    lampAfterPump(kLF9, PHONELAMPMODE_OFF);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_FALSE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_TRUE(logged("CRLM8000::processCompleteTransfer - Completed!"));
}

TEST_F(RolmWorkersTest, CompleteTransferFailsWhenTheConsultationKeyStaysLit)
{
    startTalking();
    CCall* consult = setUpTransfer();
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
    queue(REQUEST_COMPLETETRANSFER, first, consultTransfer(consult));
    pass();
    pass(1000);
    pass(4000);
    pass(4000);
    EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
}

// Setup conference, add, prepare-add, add: the conference's calls wait on the Connect key during
// each consultation and come back to the consultation's key when Conference joins it.
TEST_F(RolmWorkersTest, AConferenceIsBuiltWithTransferAndConference)
{
    startTalking();
    auto* conf = new CCall(&line(), nullptr, 0xFFFFFFFF, -1);
    line().AddCall(conf);
    conf->SetRequestPending(true);
    CCall* consult = consultation();
    queue(REQUEST_SETUPCONFERENCE, first, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    lampAfterPump(kCallWaiting, PHONELAMPMODE_WINK);
    EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
    EXPECT_EQ(conf->GetButtonID(), kConnectKey);
    EXPECT_EQ(first->GetButtonID(), kConnectKey);
    EXPECT_EQ(consult->GetButtonID(), kLF9);
    EXPECT_EQ(line().GetSelectedCall(), consult);
    pass(3000);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(conf->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDCONF));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
    EXPECT_EQ(line().GetNumCallsInConference(conf), 2u);
    EXPECT_FALSE(conf->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);

    // Conference: 0x5B steady while the three talk.
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    fake().clearCalls();
    queue(REQUEST_ADDTOCONFERENCE, nullptr, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConference}));
    lampAfterPump(kCallWaiting, PHONELAMPMODE_STEADY);
    pass();
    EXPECT_EQ(completions().back(), 0);
    EXPECT_EQ(conf->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
    EXPECT_EQ(line().GetSelectedCall(), conf);
    EXPECT_TRUE(liveCallsOn(kConnectKey).empty());
    EXPECT_EQ(liveCallsOn(kLF9).size(), 3u);

    // Prepare-add: the conference waits on Connect, the new consultation takes LF9.
    CCall* third = consultation();
    fake().clearCalls();
    queue(REQUEST_PREPAREADDTOCONFERENCE, nullptr, conference(conf, third));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    lampAfterPump(kCallWaiting, PHONELAMPMODE_WINK);
    EXPECT_EQ(conf->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDCONF));
    EXPECT_EQ(liveCallsOn(kConnectKey).size(), 3u);
    EXPECT_EQ(third->GetButtonID(), kLF9);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    pass();
    EXPECT_EQ(completions().back(), 0);
    EXPECT_EQ(third->GetConferenceCall(), conf);
    EXPECT_EQ(line().GetSelectedCall(), third);
    EXPECT_EQ(third->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
    EXPECT_TRUE(logged("CRLM8000::processPrepareAddToConference - Completed!"));
}

TEST_F(RolmWorkersTest, PrepareAddPressesAConfiguredFlashKey)
{
    startTalking();
    // The layout's "Line/Feature 1" configured as Flash.
    CTSPButton* key = line().GetButton(12);
    ASSERT_NE(key, nullptr);
    key->SetButtonFunction(kFunctionFlash);
    auto* conf = new CCall(&line(), nullptr, 0, kLF9);
    line().AddCall(conf);
    conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    CCall* consult = consultation();
    queue(REQUEST_PREPAREADDTOCONFERENCE, nullptr, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{0xD3}));
}

// A failed add releases the consultation with a hook flash before the request fails.
TEST_F(RolmWorkersTest, AFailedAddFlashesTheConsultationAway)
{
    startTalking();
    CCall* consult = setUpTransfer(); // the consultation hold as a conference's would be
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    fake().clearCalls();
    auto* conf = new CCall(&line(), nullptr, 0, kConnectKey);
    line().AddCall(conf);
    conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
    queue(REQUEST_ADDTOCONFERENCE, nullptr, conference(conf, consult));
    pass();
    pass(4000);
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConference, kOff}));
    EXPECT_TRUE(completions().empty());
    pass(1000);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConference, kOff, kOn}));
    pass(4000);
    pass();
    EXPECT_TRUE(logged("CRLM8000::processAddToConference - Failed, OnHook done."));
    EXPECT_EQ(completions().back(), LINEERR_OPERATIONFAILED);
}

// The device-specific request answers the class's own refusal of message waiting (the kind the
// switch does not know), not the generic failure.
TEST_F(RolmWorkersTest, MessageWaitingOfTheOtherKindAnswersTheRefusal)
{
    for (const char16_t* sw : {u"Rolm 8000 Series", u"Rolm 9751 Series (9006 and later)"}) {
        SCOPED_TRACE(WideToNarrow(sw));
        start(sw);
        line().SendConfiguration();
        // The default record's message-waiting key makes the line's kind 1.
        ASSERT_EQ(line().GetMessageWaitingKind(), line::kMwiBySetButtons);
        CCall* call = addCall(-1, LINECALLSTATE_UNKNOWN);
        line().SetSelectedCall(call);
        fake().clearCalls();
        auto request = std::make_unique<CAsyncRequest>(REQUEST_DEVSPECIFIC, ++m_id, true);
        request->SetCall(call);
        request->SetState(devspecific::kStepMwiStart);
        request->SetParams(std::make_unique<CMessageWaitingRequest>(u"4002", TSDI_MWI_ON));
        ASSERT_TRUE(line().QueueRequest(request));
        for (int i = 0; i < 4 && completions().empty(); ++i)
            pass();
        if (line().GetVariant() == kVariant9006) {
            EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
            EXPECT_EQ(fake().count("TSDI_SetMessageWaiting"), 0u);
        } else {
            EXPECT_EQ(fake().count("TSDI_SetMessageWaiting"), 1u);
        }
        provider.reset();
    }
}

} // namespace
} // namespace rolmtest
