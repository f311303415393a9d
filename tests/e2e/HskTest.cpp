// The TSP device interface end to end: `qlpc` with the simulated PBX, the configured system with
// a KWX and a KWMR board, and hsk loaded in a client process of its own (e2e_hsk_client), whose
// script the test gives up front and meets at its sync points with qlpcsim.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using support::KwxSystem;
using support::Process;
using support::program;
using support::waitUntil;

constexpr auto kClientDeadline = std::chrono::seconds(120);
const char* const kMixedBoards = "board slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HskE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto booted = system.boot();
        ASSERT_EQ(booted.code, 0) << booted.output;
    }

    // Runs the client over `script`; at each "sync NAME" it prints, runs that step's action and
    // lets the client go on. Gives everything the client wrote.
    std::string run(const std::string& script, const std::vector<std::pair<std::string, std::function<void()>>>& steps)
    {
        support::SpawnOptions options = system.clientOptions();
        options.standardInput = script;
        Process client = Process::spawn(program("e2e_hsk_client"), {"--base", "100"}, options);
        for (const auto& [name, action] : steps) {
            const std::string mark = "sync " + name + "\n";
            const bool reached = waitUntil([&] { return contains(client.output(), mark) || !client.running(); },
                                           kClientDeadline);
            EXPECT_TRUE(reached && contains(client.output(), mark)) << client.output();
            action();
            const std::string path = harness.roots().runDir() + "/" + name;
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(client.wait(kClientDeadline), 0) << client.output();
        return client.output();
    }

    std::string simulator(const std::vector<std::string>& arguments) const
    {
        return support::run(program("qlpcsim"), arguments, harness.clientOptions()).output;
    }

    DaemonHarness harness{kMixedBoards};
    KwxSystem system{harness.roots()};
};

TEST_F(HskE2e, LucentChannelsReportTheirSetsEvents)
{
    const std::string script =
        "start\n"
        "info 0\ninfo 23\ninfo 24\n"
        "open\n"
        "sync ring\n"
        "expect 0 1 6 4 3\n"
        "expect 0 1 5 2\n"
        "expect 0 1 3 5\n"
        "display 0 200\n"
        "hook 0 0\n"
        "expect 0 1 4 9 0\n"
        "dial 0 4002\n"
        "expect 0 1 3 11\n"
        "mwi 0 0 4001 1\n"
        "expect 0 1 3 10\n"
        "sync carrier\n"
        "expect 5 1 4 12 0\n"
        "query 5 1\n"
        "expect 5 1 4 12 0\n"
        "slot 3 1 40\n"
        "slot 3 5\n"
        "sync bus\n"
        "close 0\n"
        "stop\n"
        "start\n"
        "open 1\n"
        "stop\n"
        "quit\n";
    std::string bus;
    const std::string out = run(script, {
        {"ring", [&] { EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", "5551234"}), 0); }},
        {"carrier", [&] { EXPECT_EQ(harness.qlpcsim({"carrier", "0", "5", "drop"}), 0); }},
        {"bus", [&] { bus = simulator({"bus", "0", "3"}); }},
    });
    EXPECT_TRUE(contains(out, "start 0 24 1\n")) << out;
    EXPECT_TRUE(contains(out, "info 0 0 |Lucent Definity G3 Series|7434D|Lucen74|\n")) << out;
    EXPECT_TRUE(contains(out, "info 23 0 |Lucent Definity G3 Series|7434D|Lucen74|\n")) << out;
    EXPECT_TRUE(contains(out, "info 24 1 ")) << out;
    for (int channel = 0; channel < 24; ++channel)
        EXPECT_TRUE(contains(out, "open " + std::to_string(channel) + " 0\n")) << channel << out;
    for (const char* expected : {"expect 0 0 1 6 4 3", "expect 0 0 1 5 2", "expect 0 0 1 3 5\n", "expect 0 0 1 4 9 0\n",
                                 "expect 0 0 1 3 11\n", "expect 0 0 1 3 10\n", "expect 5 0 1 4 12 0\n"})
        EXPECT_TRUE(contains(out, expected)) << expected << "\n" << out;
    // The ring reached channel 0 only.
    for (int channel = 1; channel < 24; ++channel)
        EXPECT_FALSE(contains(out, "packet " + std::to_string(channel) + " 1 6 4 3")) << channel;
    const size_t display = out.find("display 0 0 |");
    ASSERT_NE(display, std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(display, out.find('\n', display) - display), "5551234")) << out;
    EXPECT_TRUE(contains(out, "query 5 2\n")) << out;
    EXPECT_TRUE(contains(out, "slot 3 0\nslot 3 0 40\n")) << out;
    EXPECT_TRUE(contains(bus, "transmits 40")) << bus;
    EXPECT_TRUE(contains(out, "close 0 0\nstop 0\nstart 0 24 1\nopen 1 0\nstop 0\n")) << out;
}

TEST_F(HskE2e, ScbusDefinedInTheRunRootGivesTheOutsideDsp)
{
    const std::string link = harness.roots().runDir() + "/dosdevices";
    ::mkdir(link.c_str(), 0755);
    ASSERT_EQ(::symlink("\\Device\\Scbus1", (link + "/SCBUS1").c_str()), 0);
    const std::string out = run("start\nstop\nquit\n", {});
    EXPECT_TRUE(contains(out, "start 0 24 2\n")) << out;
}

} // namespace
} // namespace tests::e2e
