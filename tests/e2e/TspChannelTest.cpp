// The provider's board channels end to end: `qlpc` with the simulated PBX, the configured system
// with a KWX and a KWMR board, and hsk loaded in a client process (e2e_tsp_channel_client) that
// opens every channel through CHardwareInstance with a recording line side.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/SteppedClient.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using support::KwxSystem;
using support::Process;
using support::program;
using support::waitUntil;

class TspChannelE2e : public SteppedClientTest {
protected:
    std::string run(const std::string& script, const Steps& steps)
    {
        return runClient("e2e_tsp_channel_client", {}, script, steps);
    }
};

TEST_F(TspChannelE2e, EveryChannelOpensAndChannel3SeesItsRingDisplayAndCarrier)
{
    const std::string script =
        "start\n"
        "open\n"
        "sync ring\n"
        "expect 3 2\n"
        "expect 3 4\n"
        "expect 3 5\n"
        "display 3\n"
        "query 3\n"
        "expect 3 12\n"
        "sync carrier\n"
        "expect 3 12\n"
        "cycle 3\n"
        "close\n"
        "stop\n"
        "quit\n";
    const std::string out =
        run(script, {
                        {"ring", [&] { EXPECT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234"}), 0); }},
                        {"carrier", [&] { EXPECT_EQ(harness.qlpcsim({"carrier", "0", "3", "drop"}), 0); }},
                    });
    EXPECT_TRUE(contains(out, "start 24 1 24\n")) << out;
    for (int channel = 0; channel < 24; ++channel)
        EXPECT_TRUE(contains(out, "open " + std::to_string(channel) + " 1\n")) << channel << out;
    EXPECT_TRUE(contains(out, "expect 3 0 2")) << out;
    EXPECT_TRUE(contains(out, "expect 3 0 4 ")) << out;
    EXPECT_TRUE(contains(out, "expect 3 0 5")) << out;
    const size_t display = out.find("display 3 1 |");
    ASSERT_NE(display, std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(display, out.find('\n', display) - display), "5551234")) << out;
    EXPECT_TRUE(contains(out, "query 3 0\nexpect 3 0 12 1\n")) << out;
    EXPECT_TRUE(contains(out, "sync carrier\nexpect 3 0 12 0\n")) << out;
    // Closing and reopening every channel leaks no descriptor. (Others of the process, not the
    // channels', may close meanwhile: a connection of the trace channel or of the sanitizer's.)
    const size_t cycle = out.find("cycle ");
    ASSERT_NE(cycle, std::string::npos) << out;
    std::istringstream numbers(out.substr(cycle + 6));
    size_t before = 0, after = 0, fails = 1;
    numbers >> before >> after >> fails;
    EXPECT_EQ(fails, 0u) << out;
    EXPECT_LE(after, before) << out;
    EXPECT_TRUE(contains(out, "close\nstop\nbye\n")) << out;
}

} // namespace
} // namespace tests::e2e
