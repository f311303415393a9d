// CMitelSX's feature checks against the channel thread: a check that finds its soft key not yet
// shown (setup transfer, blind transfer, setup conference, prepare-add) sleeps without the device mutex, so the soft-key event the next attempt reads is handled
// meanwhile on another thread (labelled for the thread sanitizer's run).

#include "tsp/provider/pbx/mitel/tests/MitelFeaturesFixture.h"

namespace tsp::provider::pbx::mitel::testing {
namespace {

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

// Asked for right after the answer, before the line has seen TRANS/CONF: the check waits for
// the soft key as the setup transfer's does, and the transfer goes ahead once it shows.
TEST_F(MitelFeaturesTest, BlindTransferRightAfterTheAnswerWaitsForTransConf)
{
    startWithoutChannel();
    CCall* call = connected();
    countSleepers();
    auto request = std::async(std::launch::async,
                              [&] { return line().TSP_lineBlindTransfer(kRequest, call, u"4002", 0); });
    ASSERT_TRUE(waitLogged("CMitelSX::CanCallBlindTransfer attempt 1 failed"));
    ASSERT_TRUE(asleep());
    std::thread channel([&] { softkey(kSkTransConf, 0x25); });
    channel.join();
    advance(500);
    EXPECT_EQ(request.get(), static_cast<LONG>(kRequest));
    EXPECT_FALSE(logged("CMitelSX::CanCallBlindTransfer attempt 2 failed"));
    fake().clearCalls();
    pump();
    EXPECT_EQ(softPresses(), (Presses{{0x25, 16}}));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
}

// After an add the set shows TRANS/CONF on the conference only once CONFERENCE has gone, which
// completes the add: a setup conference or a prepare-add asked for at once waits for the soft key
// as the blind transfer's check does. Never shown: three attempts, then the base check's refusal;
// shown during the first sleep: the second attempt re-tags it as the Conference key.
TEST_F(MitelFeaturesTest, ConferenceChecksWaitForTransConf)
{
    startWithoutChannel();
    CCall* call = connected();
    countSleepers();
    auto never = std::async(std::launch::async, [&] { return line().CanCallSetupConference(call); });
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(waitLogged("CMitelSX::CanCallSetupConference attempt " + std::to_string(i) + " failed"));
        ASSERT_TRUE(asleep());
        advance(500);
    }
    EXPECT_EQ(never.get(), LINEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(logged("CMitelSX::CanCallSetupConference failed after 3 attempts"));

    // The call is now a conference of two.
    auto* member = new CCall(&line(), nextTapiCall(), 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(line().Mutex());
        line().AddCall(member);
        call->SetConferenceCall(call);
        member->SetConferenceCall(call);
        member->SetState(LINECALLSTATE_CONFERENCED, 0);
    }
    capture.clear();
    auto late = std::async(std::launch::async, [&] { return line().CanCallPrepareAddToConference(call); });
    ASSERT_TRUE(waitLogged("CMitelSX::CanCallPrepareAddToConference attempt 1 failed"));
    ASSERT_TRUE(asleep());
    std::thread channel([&] { softkey(kSkTransConf, 0x25); });
    channel.join();
    advance(500);
    EXPECT_EQ(late.get(), 0);
    EXPECT_FALSE(logged("CMitelSX::CanCallPrepareAddToConference attempt 2 failed"));
    EXPECT_TRUE(logged("Found conference softkey on 0x20."));
    EXPECT_EQ(line().FindButtonByFunction(line::kButtonFunctionConference), 32);
    // A conference member asking is refused at once, without a sleep.
    const int64_t before = platform::base::currentClock()->steadyNs();
    EXPECT_EQ(line().CanCallPrepareAddToConference(member), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(platform::base::currentClock()->steadyNs(), before);
}

// A refusal that is not the soft key's comes at once: a call that is not the selected one, or
// one whose transfer is already pending.
TEST_F(MitelFeaturesTest, BlindTransferRefusalsOtherThanTheSoftKeysComeAtOnce)
{
    startWithoutChannel();
    CCall* call = connected();
    const int64_t before = platform::base::currentClock()->steadyNs();
    {
        std::lock_guard lock(line().Mutex());
        line().SetSelectedCall(nullptr);
    }
    EXPECT_EQ(line().CanCallBlindTransfer(call), LINEERR_INVALCALLSTATE);
    {
        std::lock_guard lock(line().Mutex());
        line().SetSelectedCall(call);
        call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    }
    EXPECT_EQ(line().CanCallBlindTransfer(call), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(platform::base::currentClock()->steadyNs(), before);
    EXPECT_FALSE(logged("CMitelSX::CanCallBlindTransfer attempt"));
}

} // namespace
} // namespace tsp::provider::pbx::mitel::testing
