#pragma once

// The configured system with a KWX and a KWMR board, booted under a daemon of its own, and a
// client program run over a script given up front: at each "sync NAME" the client prints the
// line and waits for the file NAME in the run folder, which the test makes once it ran that
// step's action.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {

inline constexpr auto kClientDeadline = std::chrono::seconds(120);
inline const char* const kMixedBoards =
    "board slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SteppedClientTest : public ::testing::Test {
protected:
    using Steps = std::vector<std::pair<std::string, std::function<void()>>>;

    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto booted = system.boot();
        ASSERT_EQ(booted.code, 0) << booted.output;
        // The voice boards and their bus: every channel of a system without the outside
        // signal-detection process has its voice device.
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
    }

    // Runs `client` with `arguments` over `script` and its steps; gives everything it wrote.
    std::string runClient(const std::string& client, const std::vector<std::string>& arguments,
                          const std::string& script, const Steps& steps)
    {
        support::SpawnOptions options = system.clientOptions();
        options.standardInput = script;
        support::Process process = support::Process::spawn(support::program(client), arguments, options);
        for (const auto& [name, action] : steps) {
            const std::string mark = "sync " + name + "\n";
            const bool reached = support::waitUntil(
                [&] { return contains(process.output(), mark) || !process.running(); }, kClientDeadline);
            EXPECT_TRUE(reached && contains(process.output(), mark)) << process.output();
            action();
            const std::string path = harness.roots().runDir() + "/" + name;
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(process.wait(kClientDeadline), 0) << process.output();
        return process.output();
    }

    DaemonHarness harness{kMixedBoards};
    support::KwxSystem system{harness.roots()};
};

} // namespace tests::e2e
