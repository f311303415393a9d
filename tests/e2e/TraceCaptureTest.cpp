// The trace monitor's capture across users: run as a member of the trace group, it keeps a root
// process's lines and drops (and counts) those of a user outside every trusted set.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/debugout/DebugOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace {

using tests::support::Process;
using tests::support::SpawnOptions;

// The group of the unprivileged user serves as the trace group: its members are known to every
// process through the group database.
constexpr const char* kTraceGroupName = "nogroup";
constexpr uid_t kOutsiderUid = 1; // "daemon": neither root, nor the monitor's user, nor in the group
constexpr gid_t kOutsiderGid = 1;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(TraceCaptureTest, ATraceGroupMemberKeepsRootsLinesAndCountsAnOutsidersLines)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    tests::support::TempRoots roots;
    roots.shareWith(tests::support::spareGroup());
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   platform::debugout::kConfigurationKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setString(platform::debugout::kTraceGroupValue, kTraceGroupName));
    }
    const std::string folder = roots.base() + "/logs";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    const std::string base = folder + "/trace";
    const std::string channel = "qlpc.trace-e2e." + std::to_string(::getpid());
    auto environment = roots.environment();
    environment["QLPC_DEBUG_CHANNEL"] = channel;

    SpawnOptions asMonitor{.environment = environment};
    asMonitor.uid = nobody->uid;
    asMonitor.gid = nobody->gid;
    Process capture = Process::spawn(tests::support::program("e2e_trace_capture"), {base, "end-of-test"}, asMonitor);
    ASSERT_TRUE(tests::support::waitUntil([&] { return capture.output() == "ready\n" || !capture.running(); }));
    ASSERT_EQ(capture.output(), "ready\n");

    SpawnOptions asRoot{.environment = environment};
    EXPECT_EQ(tests::support::run(tests::support::program("e2e_trace_writer"), {"2", "50", "root"}, asRoot).code, 0);
    EXPECT_EQ(tests::support::run(tests::support::program("e2e_trace_writer"), {"1", "20", "wide", "wide"}, asRoot).code, 0);
    SpawnOptions asOutsider{.environment = environment};
    asOutsider.uid = kOutsiderUid;
    asOutsider.gid = kOutsiderGid;
    EXPECT_EQ(tests::support::run(tests::support::program("e2e_trace_writer"), {"1", "30", "outsider"}, asOutsider).code, 0);
    EXPECT_EQ(tests::support::run(tests::support::program("e2e_trace_writer"), {"1", "1", "end-of-test"}, asRoot).code, 0);

    ASSERT_EQ(capture.wait(), 0) << capture.output();
    EXPECT_EQ(capture.output(), "ready\nuntrusted 30\n");
    const std::string log = readFile(base + "0.txt");
    for (int t = 0; t < 2; ++t)
        for (int n = 0; n < 50; ++n)
            EXPECT_NE(log.find("root " + std::to_string(t) + " " + std::to_string(n) + "\n"), std::string::npos);
    EXPECT_NE(log.find("wide 0 19\n"), std::string::npos);
    EXPECT_EQ(log.find("outsider"), std::string::npos);
}

} // namespace
