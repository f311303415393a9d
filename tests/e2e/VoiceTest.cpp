// The voice boards end to end: qlpc serves its voice host on the run root's voice socket; the
// service PvxBoards holds the boards' lease; this process calls the voice libraries as the TSP
// device interface does.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "DaemonHarness.h"
#include "platform/service/ServiceManager.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceTable.h"

namespace tests::e2e {
namespace {

using platform::service::ServiceState;

constexpr auto kDeadline = std::chrono::seconds(15);

ServiceState stateOf(const char* name)
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return ServiceState::Stopped;
    auto service = manager->openService(name);
    if (!service)
        return ServiceState::Stopped;
    return service->queryStatus().valueOr({}).currentState;
}

bool control(const char* name, bool start)
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService(name, platform::service::serviceAccess::All);
    if (!service)
        return false;
    if (start) {
        if (!service->start())
            return false;
    } else if (!service->control(platform::service::Control::Stop)) {
        return false;
    }
    const ServiceState want = start ? ServiceState::Running : ServiceState::Stopped;
    return support::waitUntil([&] { return stateOf(name) == want; }, kDeadline);
}

// The next event of `dev` within `ms`: its type, or -1.
long nextEvent(int dev, int ms, std::string* digit = nullptr)
{
    long ev = 0;
    if (kq_waitevtEx(&dev, 1, ms, &ev) != 0)
        return -1;
    const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
    if (digit && data && kq_getevtlen(ev) == 4 && data[0] == PV_CS_DIGIT)
        *digit += char(data[2]);
    return kq_getevttype(ev);
}

class VoiceE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_EQ(support::installService("PvxBoards").code, 0);
        platform::voice::VoiceClient::instance().installTransport(nullptr); // the run root's socket
    }
    void TearDown() override
    {
        platform::voice::VoiceClient::instance().installTransport(nullptr);
        if (stateOf("PvxBoards") != ServiceState::Stopped)
            (void)control("PvxBoards", false);
    }

    DaemonHarness harness{"voice boards=4\nboard slot=0 kind=kwx\n"};
};

TEST_F(VoiceE2e, TheBoardsAreOnlineWhilePvxBoardsRunsAndDigitsCrossTheRunningBus)
{
    EXPECT_EQ(pv_open("pvxxB1C1", 0), -1);
    EXPECT_EQ(ATKQ_LASTERR(-1), PVERR_OFFLINE);

    ASSERT_TRUE(control("PvxBoards", true));
    const int c1 = pv_open("pvxxB1C1", 0);
    const int c2 = pv_open("pvxxB1C2", 0);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(c1, &info), 0);
    EXPECT_EQ(slot, 1024u - 8 * 4);
    ASSERT_EQ(pv_listen(c2, &info), 0);
    ASSERT_EQ(pv_dial(c1, "4001*#", nullptr, PV_ASYNC), 0);
    std::string digits;
    bool played = false;
    for (int i = 0; i < 200 && (digits.size() < 6 || !played); ++i) {
        played = played || nextEvent(c1, 0) == PVEV_DIGITS;
        nextEvent(c2, 50, &digits);
    }
    EXPECT_TRUE(played);
    EXPECT_EQ(digits, "4001*#");

    // Stopped, the boards go offline; started again, they serve again.
    ASSERT_TRUE(control("PvxBoards", false));
    EXPECT_EQ(pv_open("pvxxB1C3", 0), -1);
    EXPECT_EQ(ATKQ_LASTERR(-1), PVERR_OFFLINE);
    EXPECT_EQ(pv_getxmitslot(c1, &info), -1);
    ASSERT_TRUE(control("PvxBoards", true));
    EXPECT_GE(pv_open("pvxxB1C3", 0), 0);
    EXPECT_EQ(pv_getxmitslot(c1, &info), 0);
}

} // namespace
} // namespace tests::e2e
