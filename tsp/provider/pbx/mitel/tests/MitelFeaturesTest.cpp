// CMitelSX's feature checks and step machines on the test clock, the test playing the channel
// thread: the soft keys each presses, the soft keys, lamps and dial tone it waits for, its
// time-outs and what TAPI hears.

#include <cstring>
#include <future>

#include "tsp/provider/pbx/mitel/tests/MitelFeaturesFixture.h"

namespace tsp::provider::pbx::mitel::testing {
namespace {

TEST_F(MitelFeaturesTest, SetupTransferOnACallNotConnectedIsRefusedAtOnce)
{
    startWithoutChannel();
    CCall* call = connected();
    call->SetState(LINECALLSTATE_ONHOLD, 0);
    const int64_t before = platform::base::currentClock()->steadyNs();
    EXPECT_EQ(line().CanCallSetupTransfer(call), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(platform::base::currentClock()->steadyNs(), before);
    EXPECT_TRUE(logged("CMitelSX::CanCallSetupTransfer invalid callstate=400"));
}

TEST_F(MitelFeaturesTest, CompleteTransferTakesOnlyItsTwoShapes)
{
    startWithoutChannel();
    CCall* held = connected();
    CCall* consult = connected();
    shown(kSkRelease, 0x27);
    const struct {
        DWORD heldState;
        DWORD consultState;
        CCall* asked;
        LONG result;
    } cases[] = {
        {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_CONNECTED, held, 0},
        {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_RINGBACK, held, 0},
        {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_CONNECTED, consult, 0},
        {LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED, held, LINEERR_INVALCALLSTATE},
        {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DIALTONE, held, LINEERR_INVALCALLSTATE},
    };
    for (const auto& c : cases) {
        held->SetState(c.heldState, 0);
        consult->SetState(c.consultState, 0);
        capture.clear();
        EXPECT_EQ(line().CanCallCompleteTransfer(c.asked), c.result) << std::hex << c.heldState << " " << c.consultState;
        if (c.result)
            EXPECT_TRUE(logged("CMitelSX::CanCallCompleteTransfer invalid callstate="));
        else
            EXPECT_TRUE(logged("Found release me softkey on 0x22."));
    }
}

TEST_F(MitelFeaturesTest, AddToConferenceNeedsTheConferenceSoftKeyAndBlindTransferNoConference)
{
    startWithoutChannel();
    CCall* call = connected();
    // Conference soft key not shown: no Conference key, the base check refuses.
    EXPECT_EQ(line().CanCallAddToConference(call), LINEERR_OPERATIONUNAVAIL);
    shown(kSkConference, 0x28);
    line().CanCallAddToConference(call);
    EXPECT_EQ(line().FindButtonByFunction(line::kButtonFunctionConference), 35);
    // Blind transfer of a conferenced call.
    shown(kSkTransConf, 0x25);
    auto* conference = new CCall(&line(), tapiCallHandle(90), 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(line().Mutex());
        line().AddCall(conference);
        call->SetConferenceCall(conference);
    }
    EXPECT_EQ(line().CanCallBlindTransfer(call), LINEERR_INVALCALLSTATE);
}

TEST_F(MitelFeaturesTest, SetupTransferPressesTransConfAndCompletesAtDialTone)
{
    startWithoutChannel();
    CCall* call = connected();
    // The set's screen, read afresh from the board.
    fake().setDisplay(0, screen("5551234", "EXT"));
    shown(kSkTransConf, 0x25);
    fake().clearCalls();
    CTSPCall* consult = setupTransfer(call);
    ASSERT_NE(consult, nullptr);
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}}));
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
    EXPECT_EQ(consult->GetButtonID(), static_cast<int>(kLA0));
    EXPECT_EQ(line().GetSelectedCall(), consult);
    EXPECT_EQ(line().GetTransferParty(), u"5551234");
    EXPECT_TRUE(logged("About to transfer (5551234)"));
    EXPECT_TRUE(logged("CMitelSX::processSetupTransfer - Completed!"));
}

TEST_F(MitelFeaturesTest, UnholdOfACallPendingTransferPressesBackToHeld)
{
    startWithoutChannel();
    CCall* call = connected();
    call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    {
        std::lock_guard lock(line().Mutex());
        line().SetSelectedCall(nullptr);
    }
    shown(kSkBackToHeld, 0x26);
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineUnhold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x26, 3}}));
    EXPECT_EQ(fake().count("TSDI_PressButton"), 0u);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_TRUE(logged("Lamp steady on"));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
}

// The destination never offers Release: after 2500 ms Back to Held, off hook, and (on the channel
// thread) 1200 ms later on hook; the request fails: the caller was given back, not transferred.
TEST_F(MitelFeaturesTest, ABlindTransferWithoutReleaseFails)
{
    startWithoutChannel();
    CCall* call = connected();
    shown(kSkTransConf, 0x25);
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"5550000", 0), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}}));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
    shown(kSkTransConf, -1);
    shown(kSkBackToHeld, 0x26);
    pump();
    dialTone();
    pump();
    // Without a channel the dial is done at once: the 2500 ms wait for Release starts.
    pump();
    advance(2500);
    pump();
    EXPECT_TRUE(logged("CMitelSX::processBlindTransfer - no ReleaseMe softkey. Idling orig call."));
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}, {0x26, 3}}));
    countSleepers();
    auto pass = std::async(std::launch::async, [&] { pump(); });
    ASSERT_TRUE(asleep());
    advance(1200);
    pass.get();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_TRUE(logged("CMitelSX::processBlindTransfer - Not completed!"));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
}

// --- The machines' failure paths ----------------------------------------------------------

// Setup transfer: Back to Held never shown fails at 4000 ms and presses the call's key; dial tone
// reached with the call not held presses Back to Held and fails.
TEST_F(MitelFeaturesTest, SetupTransferFailuresCleanUpOnTheSet)
{
    for (bool backToHeldShown : {false, true}) {
        SCOPED_TRACE(backToHeldShown ? "not held at step 1" : "Back to Held never shown");
        startWithoutChannel();
        CCall* call = connected();
        shown(kSkTransConf, 0x25);
        HDRVCALL hd = nullptr;
        ASSERT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        if (backToHeldShown) {
            shown(kSkBackToHeld, 0x26);
            pump();
            // The set took the call back meanwhile.
            call->SetState(LINECALLSTATE_CONNECTED, 0);
            dialTone();
            pump();
            EXPECT_EQ(softPresses(), (Presses{{0x25, 16}, {0x26, 3}}));
            EXPECT_TRUE(loggedLine("CMitelSX::processSetupTransfer - Failed!")) << capture.joined();
        } else {
            advance(3999);
            pump();
            EXPECT_TRUE(replies().empty());
            advance(1);
            pump();
            EXPECT_EQ(presses(), (std::vector<std::string>{"0x1"}));
        }
        EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
        provider.reset();
    }
}

// Hold: the Hold key, then the call's key winking puts the call on hold; the wink is traced.
TEST_F(MitelFeaturesTest, HoldCompletesOnTheWinkOfTheCallsKey)
{
    startWithoutChannel();
    CCall* call = connected();
    ASSERT_EQ(line().TSP_lineHold(kRequest, call), static_cast<LONG>(kRequest));
    pump();
    setLamp(kLA0, PHONELAMPMODE_WINK);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_TRUE(loggedLine("Lamp wink")) << capture.joined();
    EXPECT_TRUE(loggedLine("CMitelSX::processHold - Completed!"));
}

// Setup conference whose call went idle by step 1: Back to Held, both new calls removed, the
// request fails with 0x80000005.
TEST_F(MitelFeaturesTest, SetupConferenceWithTheCallIdleAtStepOne)
{
    startWithoutChannel();
    CCall* call = connected();
    shown(kSkTransConf, 0x25);
    HDRVCALL conf = nullptr, consult = nullptr;
    const HTAPICALL htConf = nextTapiCall();
    const HTAPICALL htConsult = nextTapiCall();
    ASSERT_EQ(line().TSP_lineSetupConference(kRequest, call, htConf, &conf, htConsult, &consult, 3, nullptr),
              static_cast<LONG>(kRequest));
    pump();
    shown(kSkBackToHeld, 0x26);
    pump();
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDCONF));
    call->SetState(LINECALLSTATE_IDLE, 0);
    dialTone();
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}, {0x26, 3}}));
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_CALLUNAVAIL}));
    EXPECT_FALSE(line().HasCall(reinterpret_cast<CTSPCall*>(conf)));
    EXPECT_FALSE(line().HasCall(reinterpret_cast<CTSPCall*>(consult)));
}

// Add to conference: the Conference soft key pressed but never going fails at 4000 ms.
TEST_F(MitelFeaturesTest, AddToConferenceWhoseSoftKeyNeverGoesFails)
{
    startWithoutChannel();
    CCall* consult = connected();
    auto* conference = new CCall(&line(), nextTapiCall(), 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(line().Mutex());
        line().AddCall(conference);
        conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
        consult->SetConferenceCall(conference);
    }
    shown(kSkConference, 0x28);
    ASSERT_EQ(line().TSP_lineAddToConference(kRequest, conference, consult), static_cast<LONG>(kRequest));
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x28, 4}}));
    advance(3999);
    pump();
    EXPECT_TRUE(replies().empty());
    advance(1);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_EQ(line().GetBaseCall(), nullptr);
}

class MitelBlindTransferTest : public MitelFeaturesTest {
protected:
    // A blind transfer of a connected call up to step 13, the dial done, Release not yet shown.
    CCall* atReleaseWait()
    {
        startWithoutChannel();
        CCall* call = connected();
        shown(kSkTransConf, 0x25);
        EXPECT_EQ(line().TSP_lineBlindTransfer(kRequest, call, u"4002", 0), static_cast<LONG>(kRequest));
        pump();
        shown(kSkTransConf, -1);
        shown(kSkBackToHeld, 0x26);
        pump();
        dialTone();
        pump();
        pump();
        return call;
    }
};

// Release refused by the board once is pressed again on the next pass; its lamp off ends the
// transfer.
TEST_F(MitelBlindTransferTest, AReleaseRefusedOnceIsPressedOnTheNextPass)
{
    CCall* call = atReleaseWait();
    shown(kSkRelease, 0x27);
    fake().setResult("TSDI_PressSoftKeyButton", TSDI_FAILURE);
    pump();
    EXPECT_TRUE(logged("CMitelSX::requestSoftkey failure"));
    fake().setResult("TSDI_PressSoftKeyButton", TSDI_SUCCESS);
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}, {0x27, 13}, {0x27, 13}}));
    setLamp(kLA0, PHONELAMPMODE_OFF);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_TRUE(logged("CMitelSX::processBlindTransfer - Completed!"));
}

// Neither Release nor Back to Held when the 2500 ms run out: the request fails.
TEST_F(MitelBlindTransferTest, NeitherReleaseNorBackToHeldFails)
{
    atReleaseWait();
    shown(kSkBackToHeld, -1);
    advance(2499);
    pump();
    EXPECT_TRUE(replies().empty());
    advance(1);
    pump();
    EXPECT_TRUE(logged("CMitelSX::processBlindTransfer error - no BackToHeld softkey."));
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
}

// The carrier lost while a machine waits ends the request with 0x8000002C and nothing more is
// pressed on the set.
TEST_F(MitelFeaturesTest, ALostCarrierAtEveryWaitingStepEndsTheRequestWithoutPresses)
{
    enum Wait { TransferBack, TransferTone, BlindBack, BlindRelease, BlindLamp, ConferenceBack, HoldWink };
    const struct {
        const char* name;
        Wait wait;
    } cases[] = {
        {"setup transfer, Back to Held", TransferBack}, {"setup transfer, dial tone", TransferTone},
        {"blind transfer, Back to Held", BlindBack},    {"blind transfer, Release", BlindRelease},
        {"blind transfer, lamp off", BlindLamp},        {"setup conference, Back to Held", ConferenceBack},
        {"hold, wink", HoldWink},
    };
    const auto toStep = [this](Wait wait, CCall* call) {
        HDRVCALL hd = nullptr, consult = nullptr;
        switch (wait) {
        case TransferBack:
        case TransferTone:
            line().TSP_lineSetupTransfer(kRequest, call, tapiCallHandle(90), &hd, nullptr);
            pump();
            if (wait == TransferTone) {
                shown(kSkBackToHeld, 0x26);
                pump();
            }
            break;
        case BlindBack:
        case BlindRelease:
        case BlindLamp:
            line().TSP_lineBlindTransfer(kRequest, call, u"4002", 0);
            pump();
            if (wait == BlindBack)
                break;
            shown(kSkBackToHeld, 0x26);
            pump();
            dialTone();
            pump();
            pump();
            if (wait == BlindLamp) {
                shown(kSkRelease, 0x27);
                pump();
            }
            break;
        case ConferenceBack:
            line().TSP_lineSetupConference(kRequest, call, tapiCallHandle(91), &hd, tapiCallHandle(92), &consult, 3,
                                           nullptr);
            pump();
            break;
        case HoldWink:
            line().TSP_lineHold(kRequest, call);
            pump();
            break;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithoutChannel();
        CCall* call = connected();
        shown(kSkTransConf, 0x25);
        toStep(c.wait, call);
        ASSERT_TRUE(replies().empty()) << capture.joined();
        fake().clearCalls();
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
        pump();
        EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_INVALLINESTATE}));
        EXPECT_TRUE(softPresses().empty());
        EXPECT_TRUE(presses().empty());
        EXPECT_TRUE(logged("Lost Carrier"));
        provider.reset();
    }
}

// A consultation that reaches an unobtainable number shows "INVALID NUMBER"; the reorder tone
// then presses Back to Held and puts the consultation in special information (reorder); the
// set reconnecting the held party takes Back to Held away: the consultation was dropped.
TEST_F(MitelFeaturesTest, InvalidNumberOnTheConsultationGoesBackToTheHeldCall)
{
    startWithoutChannel();
    CCall* call = connected();
    fake().setDisplay(0, screen("5551234", "EXT"));
    shown(kSkTransConf, 0x25);
    auto* consult = static_cast<CCall*>(setupTransfer(call));
    ASSERT_NE(consult, nullptr);
    {
        std::lock_guard lock(line().Mutex());
        consult->SetState(LINECALLSTATE_PROCEEDING, 0);
    }
    show("INVALID NUMBER", "", "", false);
    fake().setDisplay(0, screen("INVALID NUMBER"));
    fake().clearCalls();
    {
        std::lock_guard lock(line().Mutex());
        consult->proceedDial();
    }
    EXPECT_TRUE(logged("CLineDevice::proceedDial() - the special condition exists"));
    EXPECT_EQ(softPresses(), (Presses{{0x26, 3}}));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_SPECIALINFO));
    EXPECT_EQ(consult->GetCallStatus().dwCallStateMode, static_cast<DWORD>(LINESPECIALINFO_REORDER));
    // The set is back on the held call.
    fake().setDisplay(0, screen("5551234", "EXT"));
    softkey(kSkBackToHeld, -1);
    EXPECT_TRUE(logged("Consultation bailed"));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), call);
}

// Drop by Back to Held during a consultation: the held call is selected and connected (mode 0),
// the consultation idles. Without soft keys: off hook, the lamp steady, on hook, the lamp off.
TEST_F(MitelFeaturesTest, ReleaseAppearanceByBackToHeldOrByTheHook)
{
    startWithoutChannel();
    CCall* held = connected();
    CCall* consult = connected();
    held->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    shown(kSkBackToHeld, 0x26);
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineDrop(kRequest, consult, nullptr, 0), static_cast<LONG>(kRequest));
    pump(3);
    EXPECT_EQ(softPresses(), (Presses{{0x26, 3}}));
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 0u);
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(held->GetCallStatus().dwCallStateMode, 0u);
    EXPECT_EQ(line().GetSelectedCall(), held);

    // The hook path on the call that is left.
    shown(kSkBackToHeld, -1);
    fake().clearCalls();
    tapi.clear();
    ASSERT_EQ(line().TSP_lineDrop(kRequest, held, nullptr, 0), static_cast<LONG>(kRequest));
    pump(2);
    ASSERT_EQ(fake().count("TSDI_SetHookState"), 1u);
    EXPECT_EQ(fake().calls("TSDI_SetHookState")[0].args[0], uint32_t{TSDI_OFFHOOK});
    advance(1000);
    pump(2);
    EXPECT_TRUE(logged("Lamp on"));
    ASSERT_EQ(fake().count("TSDI_SetHookState"), 2u);
    EXPECT_EQ(fake().calls("TSDI_SetHookState")[1].args[0], uint32_t{TSDI_ONHOOK});
    EXPECT_TRUE(replies().empty());
    setLamp(kLA0, PHONELAMPMODE_OFF);
    pump(2);
    EXPECT_TRUE(logged("Lamp off"));
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
}

// Message waiting refused by the board: the recovery goes off hook, waits for the lamp steady,
// goes on hook, waits for it off, and the request fails.
TEST_F(MitelFeaturesTest, MessageWaitingRefusedRecoversByTheHookAndFails)
{
    startWithoutChannel();
    // The access codes of the default record go to the board with the configuration.
    ASSERT_EQ(line().SendConfiguration(), 1);
    ASSERT_NE(line().GetMessageWaitingKind(), line::kMwiNone);
    fake().clearCalls();
    std::vector<uint8_t> record(120, 0);
    const uint32_t words[2] = {0x00080001, 1};
    std::memcpy(record.data(), words, sizeof words);
    std::memcpy(record.data() + 24, "4002", 4);
    fake().setResult("TSDI_SetMessageWaiting", TSDI_FAILURE);
    setLamp(kLA0, PHONELAMPMODE_OFF);
    ASSERT_EQ(line().TSP_lineDevSpecific(kRequest, 0, nullptr, record.data(), static_cast<DWORD>(record.size())),
              static_cast<LONG>(kRequest));
    pump(3);
    EXPECT_TRUE(logged("CMitelSX::processMWI - TSDI_FAILURE, go off-hook, on-hook!")) << capture.joined();
    ASSERT_EQ(fake().count("TSDI_SetHookState"), 1u);
    advance(1000);
    pump(2);
    setLamp(kLA0, PHONELAMPMODE_STEADY);
    pump(2);
    ASSERT_EQ(fake().count("TSDI_SetHookState"), 2u);
    EXPECT_TRUE(replies().empty());
    setLamp(kLA0, PHONELAMPMODE_OFF);
    pump(3);
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
}

} // namespace
} // namespace tsp::provider::pbx::mitel::testing
