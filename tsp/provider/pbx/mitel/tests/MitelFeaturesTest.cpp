// CMitelSX's feature checks and step machines on the test clock, the test playing the channel
// thread: the soft keys each presses, the soft keys, lamps and dial tone it waits for, its
// time-outs and what TAPI hears.

#include <future>
#include <thread>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/pbx/mitel/tests/MitelSXFixture.h"

namespace tsp::provider::pbx::mitel::testing {
namespace {

constexpr DRV_REQUESTID kRequest = 7;

HTAPICALL tapiCall(uintptr_t n) { return reinterpret_cast<HTAPICALL>(uintptr_t{0x5500} + n); }

using Presses = std::vector<std::pair<uint32_t, uint32_t>>;

class MitelFeaturesTest : public MitelSXTest {
protected:
    void pump(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
            line().PumpAndCollect();
    }
    void advance(int64_t ms) { clock->advanceMs(ms); }
    void setLamp(DWORD button, DWORD mode) { line().GetVPhone()->SetLampMode(button, mode, 0); }
    void dialTone() { line().SetLastDspEvent(line::kDspEventDialTone); }
    // A soft key as the channel thread sees it, without the screen read of a disable.
    void shown(DWORD function, int32_t position) { line().SoftkeyChanged(function, position); }

    CCall* connected(DWORD button = kLA0)
    {
        std::lock_guard lock(line().Mutex());
        auto* call = new CCall(&line(), tapiCall(++m_calls), static_cast<DWORD>(line().GetButtonAddressID(button)),
                               static_cast<int>(button));
        line().AddCall(call);
        call->SetOrigin(LINECALLORIGIN_INBOUND);
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        line().SetSelectedCall(call);
        setLamp(button, PHONELAMPMODE_STEADY);
        return call;
    }
    std::vector<LONG> replies(DRV_REQUESTID id = kRequest) const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == id)
                out.push_back(c.result);
        return out;
    }
    static Presses softPresses()
    {
        Presses out;
        for (const auto& c : tests::support::FakeTsdi::instance().calls("TSDI_PressSoftKeyButton"))
            out.emplace_back(c.args.at(0), c.args.at(1));
        return out;
    }
    // Setup transfer of `call` up to its completion; the consultation call.
    CTSPCall* setupTransfer(CCall* call)
    {
        HDRVCALL hd = nullptr;
        EXPECT_EQ(line().TSP_lineSetupTransfer(kRequest, call, tapiCall(++m_calls), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        shown(kSkTransConf, -1);
        shown(kSkBackToHeld, 0x26);
        pump();
        dialTone();
        pump();
        return reinterpret_cast<CTSPCall*>(hd);
    }

    // Waits (bounded in real time) until a thread this test drives is asleep on the test clock,
    // besides the waits that were there before (the provider's own threads).
    bool asleep()
    {
        return clock->waitForSleepers(m_baseSleepers + 1);
    }
    void countSleepers() { m_baseSleepers = clock->sleeperCount(); }
    // Waits (bounded in real time) until the trace holds `text`.
    bool waitLogged(const std::string& text)
    {
        for (int i = 0; i < 5000; ++i) {
            if (logged(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    uintptr_t m_calls = 0;
    size_t m_baseSleepers = 0;
};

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

TEST_F(MitelFeaturesTest, SetupTransferRetriesUntilTheTransferSoftKeyShows)
{
    startWithoutChannel();
    CCall* call = connected();
    // Never shown: three attempts, 1000 ms of sleeps, the base check's answer.
    countSleepers();
    auto never = std::async(std::launch::async, [&] { return line().CanCallSetupTransfer(call); });
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(waitLogged("CMitelSX::CanCallSetupTransfer attempt " + std::to_string(i) + " failed"));
        ASSERT_TRUE(asleep());
        advance(500);
    }
    EXPECT_EQ(never.get(), LINEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(logged("CMitelSX::CanCallSetupTransfer failed after 3 attempts"));
    // Shown during the first sleep (the channel thread's event, the TAPI thread not holding the
    // device mutex): the second attempt finds it.
    capture.clear();
    auto late = std::async(std::launch::async, [&] { return line().CanCallSetupTransfer(call); });
    ASSERT_TRUE(waitLogged("CMitelSX::CanCallSetupTransfer attempt 1 failed"));
    ASSERT_TRUE(asleep());
    std::thread channel([&] { softkey(kSkTransConf, 0x25); });
    channel.join();
    advance(500);
    EXPECT_EQ(late.get(), 0);
    EXPECT_TRUE(logged("CMitelSX::CanCallSetupTransfer attempt 1 failed"));
    EXPECT_FALSE(logged("attempt 2 failed"));
    EXPECT_TRUE(logged("Found transfer softkey on 0x20."));
    EXPECT_EQ(line().FindButtonByFunction(line::kButtonFunctionTransfer), 32);
    // The soft key moved: the old tag goes, the new position takes it.
    shown(kSkTransConf, 0x27);
    EXPECT_EQ(line().CanCallSetupTransfer(call), 0);
    EXPECT_TRUE(logged("Discarded old transfer softkey."));
    EXPECT_EQ(line().FindButtonByFunction(line::kButtonFunctionTransfer), 34);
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
