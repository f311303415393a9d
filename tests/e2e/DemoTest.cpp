// The demo as a newcomer runs it: set up, shown, and stopped again, also when the service
// manager can no longer stop it (a damaged registry): nothing of it is left running.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::e2e {
namespace {

constexpr auto kDemoDeadline = std::chrono::seconds(120);

class DemoTest : public ::testing::Test {
protected:
    support::RunResult demo(const std::vector<std::string>& arguments = {},
                            const std::map<std::string, std::string>& settings = {})
    {
        support::SpawnOptions options;
        options.environment = roots.environment();
        options.environment["QLPC_DEMO_DIR"] = folder;
        options.environment["QLPC_BIN"] = support::program("");
        for (const auto& [name, value] : settings)
            options.environment[name] = value;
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
    // The exerciser's help page and sample macro lie where the install puts them.
    EXPECT_EQ(::access((folder + "/inst/macros/default.mac").c_str(), R_OK), 0);
    EXPECT_EQ(::access((folder + "/inst/Help/Sondrel.html").c_str(), R_OK), 0);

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

// A partial load through the demo's own steps: the KWX board's logic image starts every port but 2
// and 3, the board-load service completes with errors, and PvxBus's bus start-up reports the first
// failure yet gives every other channel its slot; the good channels transmit on them.
TEST_F(DemoTest, APartialLoadLeavesEveryGoodChannelItsSlot)
{
    const auto shown = demo({}, {{"QLPC_DEMO_KWX_PORTS", "0xFFF3"}});
    ASSERT_EQ(shown.code, 0) << shown.output;
    EXPECT_NE(shown.output.find("FPGA Port 2 Board #QL000101 failed to load."), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("QLPCLOAD Completed With Errors"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("  scqlpc.exe: slots 0-31, exit 1: scqlpc.exe QL_BAD_CHAN - ch #3 ql_init_chan"),
              std::string::npos)
        << shown.output;
    for (const char* line : {"channel 2: board 0 (QL000101) port 1, bearer 0 slot 1,",
                             "channel 3: board 0 (QL000101) port 2, QL_BAD_CHAN,",
                             "channel 5: board 0 (QL000101) port 4, bearer 0 slot 4,",
                             "channel 16: board 0 (QL000101) port 15, bearer 0 slot 15,",
                             "channel 24: board 1 (QL000202) port 7, bearer 0 slot 23 bearer 3 slot 31,"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;

    // What the simulated machine sees: the good ports transmit on their slots.
    support::SpawnOptions options;
    options.environment = roots.environment();
    options.environment["QLPC_SYSROOT"] = folder + "/sys";
    options.environment["QLPC_RUNDIR"] = folder + "/run";
    const auto bus = [&](const std::string& slot, const std::string& port) {
        return support::run(support::program("qlpcsim"), {"bus", slot, port}, options).output;
    };
    EXPECT_NE(bus("0", "0").find("transmits 0 "), std::string::npos);
    EXPECT_NE(bus("0", "4").find("transmits 4 "), std::string::npos);
    EXPECT_NE(bus("0", "15").find("transmits 15 "), std::string::npos);
    const std::string kwmr = bus("1", "0");
    EXPECT_NE(kwmr.find("bearer 0 transmits 16 "), std::string::npos) << kwmr;
    EXPECT_NE(kwmr.find("bearer 3 transmits 24 "), std::string::npos) << kwmr;
}

} // namespace
} // namespace tests::e2e
