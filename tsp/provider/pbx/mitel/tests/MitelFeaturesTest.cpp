// CMitelSX's feature checks and step machines on the test clock, the test playing the channel
// thread: the soft keys each presses, the soft keys, lamps and dial tone it waits for, its
// time-outs and what TAPI hears.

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
    auto* conference = new CCall(&line(), tapiCall(90), 0, static_cast<int>(kLA0));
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

} // namespace
} // namespace tsp::provider::pbx::mitel::testing
