// The voice boards end to end: qlpc serves its voice host on the run root's voice socket; the
// service PvxBoards holds the boards' lease; this process calls the voice libraries as the TSP
// device interface does.

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "DaemonHarness.h"
#include "platform/service/ServiceManager.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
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

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Plays `digits` on `talker` and collects what `dev` hears of them, until all came and the
// dial ended (or 10 s).
std::string playAndHear(int talker, int dev, const std::string& digits)
{
    EXPECT_EQ(pv_dial(talker, digits.c_str(), nullptr, PV_ASYNC), 0);
    std::string heard;
    bool played = false;
    for (int i = 0; i < 200 && (heard.size() < digits.size() || !played); ++i) {
        played = played || nextEvent(talker, 0) == PVEV_DIGITS;
        nextEvent(dev, 50, &heard);
    }
    return heard;
}

// Every process with a handle on a channel gets the channel's events; one of them killed, its
// connection's handles close and the others go on.
TEST_F(VoiceE2e, TwoProcessesOnAChannelBothGetItsEventsAndKillingOneLeavesTheOtherWorking)
{
    ASSERT_TRUE(control("PvxBoards", true));
    const int c1 = pv_open("pvxxB1C1", 0);
    const int c2 = pv_open("pvxxB1C2", 0);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(c2, &info), 0);
    ASSERT_EQ(pv_listen(c1, &info), 0);

    auto options = harness.clientOptions();
    support::Process killed = support::Process::spawn(support::program("e2e_voice_client"), {"watch", "pvxxB1C1", "4"}, options);
    support::Process kept = support::Process::spawn(support::program("e2e_voice_client"), {"watch", "pvxxB1C1", "4"}, options);
    ASSERT_TRUE(support::waitUntil(
        [&] { return contains(killed.output(), "ready\n") && contains(kept.output(), "ready\n"); }, kDeadline))
        << killed.output() << kept.output();
    EXPECT_EQ(playAndHear(c2, c1, "12"), "12");
    ASSERT_TRUE(support::waitUntil(
        [&] { return contains(killed.output(), "digit 2\n") && contains(kept.output(), "digit 2\n"); }, kDeadline))
        << killed.output() << kept.output();

    killed.kill(SIGKILL);
    ASSERT_TRUE(killed.wait(std::chrono::seconds(10)).has_value());
    EXPECT_EQ(playAndHear(c2, c1, "34"), "34");
    ASSERT_EQ(kept.wait(kDeadline), 0) << kept.output();
    EXPECT_TRUE(contains(kept.output(), "digits 1234\n")) << kept.output();
    // A new process opens the channel as before.
    const auto again = support::run(support::program("e2e_voice_client"), {"open", "pvxxB1C1"}, options);
    EXPECT_EQ(again.output, "open 0\n");
}

// The voice socket is the device group's: its members use the voice boards, only the
// administrators may hold their lease, and nobody outside the group connects.
TEST(VoiceSocketE2e, TheDeviceGroupUsesTheVoiceBoardsButOnlyAdministratorsHoldTheLease)
{
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    // A named group (the service resolves it by name) that is neither root's nor ours.
    std::optional<gid_t> devices;
    std::string devicesName;
    ::setgrent();
    while (const group* entry = ::getgrent()) {
        if (entry->gr_gid != 0 && entry->gr_gid != ::getegid()) {
            devices = entry->gr_gid;
            devicesName = entry->gr_name;
            break;
        }
    }
    ::endgrent();
    if (!devices)
        GTEST_SKIP() << "needs a named group other than root's in the group database";

    DaemonHarness harness("voice boards=4\nboard slot=0 kind=kwx\n"); // the driver service starts with a board
    {
        auto parameters = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                          "System\\CurrentControlSet\\Services\\qlpc\\Parameters");
        ASSERT_TRUE(parameters.ok());
        ASSERT_TRUE(parameters->setString("DeviceGroup", devicesName).ok());
    }
    harness.roots().shareWith(0); // the system root stays root's: the user is no administrator
    ASSERT_TRUE(harness.start());
    ASSERT_EQ(support::installService("PvxBoards").code, 0);
    ASSERT_TRUE(control("PvxBoards", true));

    const auto as = [&](std::vector<gid_t> groups, std::vector<std::string> arguments) {
        auto options = harness.clientOptions();
        options.uid = user->uid;
        options.gid = support::spareGroup();
        options.groups = std::move(groups);
        return support::run(support::program("e2e_voice_client"), arguments, options);
    };
    EXPECT_EQ(as({*devices}, {"open", "pvxxB1C1"}).output, "open 0\n");
    EXPECT_EQ(as({*devices}, {"lease"}).output, "lease -1 " + std::to_string(PVERR_NOTSUPPORTED) + "\n");
    // Outside the group there is no connection: to the library the boards are not there.
    EXPECT_EQ(as({}, {"open", "pvxxB1C1"}).output, "open " + std::to_string(PVERR_OFFLINE) + "\n");
    (void)control("PvxBoards", false);
}

} // namespace
} // namespace tests::e2e
