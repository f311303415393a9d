// The demo as a newcomer runs it: set up, shown, and stopped again, also when the service
// manager can no longer stop it (a damaged registry): nothing of it is left running.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::e2e {
namespace {

constexpr auto kDemoDeadline = std::chrono::seconds(120);

class DemoTest : public ::testing::Test {
protected:
    support::RunResult demo(const std::vector<std::string>& arguments = {})
    {
        support::SpawnOptions options;
        options.environment = roots.environment();
        options.environment["QLPC_DEMO_DIR"] = folder;
        options.environment["QLPC_BIN"] = support::program("");
        return support::run("/bin/bash", [&] {
            std::vector<std::string> all{std::string(QLPC_SOURCE_DIR) + "/tools/demo.sh"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            return all;
        }(), options, kDemoDeadline);
    }

    // The process ids the demo recorded for its services.
    std::vector<pid_t> recorded() const
    {
        std::vector<pid_t> pids;
        std::ifstream in(folder + "/pids");
        std::string name;
        pid_t pid = 0;
        while (in >> name >> pid)
            pids.push_back(pid);
        return pids;
    }

    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

    void TearDown() override { (void)demo({"--stop"}); }

    support::TempRoots roots;
    const std::string folder = roots.base() + "/demo";
};

TEST_F(DemoTest, AStopTheServiceManagerCannotDoStillEndsEveryProcessOfTheDemo)
{
    const auto shown = demo();
    ASSERT_EQ(shown.code, 0) << shown.output;
    // Each channel line names its station's extension (the slots themselves are the loader's and
    // the bus start-up's, checked by their own tests).
    EXPECT_NE(shown.output.find("channel 1: board 0 (QL000101) port 0, "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(", extension 4023\n"), std::string::npos) << shown.output;
    // The install root holds the system's programs only.
    EXPECT_EQ(::access((folder + "/inst/bin/qlpcload").c_str(), X_OK), 0);
    EXPECT_NE(::access((folder + "/inst/bin/e2e_client").c_str(), F_OK), 0);

    // The voice services run; PvxBus's bus start-up gave the 16 + 2 x 8 slots.
    EXPECT_NE(shown.output.find("  PvxBoards running\n  PvxBus running\n"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("  scqlpc.exe: slots 0-31, exit 0: "), std::string::npos) << shown.output;

    // The telephony server runs with the service provider added to its list.
    EXPECT_NE(shown.output.find("  tapisrv running\n"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("  provider 1 QLTSP32.TSP\n"), std::string::npos) << shown.output;

    const auto first = recorded();
    // The driver service, the board-load service, the voice services and the telephony server.
    ASSERT_EQ(first.size(), 5u);
    for (pid_t pid : first)
        EXPECT_TRUE(alive(pid)) << pid;

    // A registry cut to nothing: the service manager can neither read nor stop the services.
    std::ofstream(folder + "/sys/registry.db", std::ios::trunc).close();
    const auto stopped = demo({"--stop"});
    EXPECT_EQ(stopped.code, 0) << stopped.output;
    EXPECT_NE(stopped.output.find("demo: stopped"), std::string::npos) << stopped.output;
    for (pid_t pid : first)
        EXPECT_TRUE(support::waitUntil([&] { return !alive(pid); })) << pid;

    // A demo over a running one replaces it: the old processes end before anything is removed.
    ASSERT_EQ(demo().code, 0);
    const auto second = recorded();
    ASSERT_EQ(second.size(), 5u);
    ASSERT_EQ(demo().code, 0);
    for (pid_t pid : second)
        EXPECT_TRUE(support::waitUntil([&] { return !alive(pid); })) << pid;
}

} // namespace
} // namespace tests::e2e
