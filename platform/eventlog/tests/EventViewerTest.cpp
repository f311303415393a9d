#include <gtest/gtest.h>

#include <fstream>

#include "platform/eventlog/EventSource.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::eventlog {
namespace {

using tests::support::program;
using tests::support::run;

class EventViewerTest : public ::testing::Test {
protected:
    tests::support::RunResult viewer(const std::vector<std::string>& args)
    {
        tests::support::SpawnOptions options;
        options.environment = roots.environment();
        return run(program("eventvwr"), args, options);
    }

    tests::support::TempRoots roots;
};

TEST_F(EventViewerTest, ListsNewestFirstWithRenderedText)
{
    std::string catalogue = roots.installRoot() + "/qlpcload.mc";
    std::ofstream(catalogue) << "MessageId=4113\nFailed to download program image on board #%1.%nCode %2.\n.\n";
    ASSERT_TRUE(installSource("qlpcload", catalogue).ok());
    auto loader = EventSource::open("qlpcload");
    ASSERT_TRUE(loader.ok());
    ASSERT_TRUE(loader->report({EventType::Error, 0, 4113, {"AB123456", "4"}, {}}).ok());
    ASSERT_TRUE(loader->report({EventType::Information, 0, 4096, {"QLPCLOAD Success - Number channels: 16."}, {}}).ok());
    ASSERT_TRUE(writeDriverEntry({"qlpc", "", 0xC007000A, 0xC000000E, 1, {}, {}}).ok());

    auto all = viewer({"--list"});
    ASSERT_EQ(all.code, 0) << all.output;
    auto driver = all.output.find("  Error  qlpc  10\n");
    auto success = all.output.find("  Information  qlpcload  4096\n");
    auto failure = all.output.find("  Error  qlpcload  4113\n");
    ASSERT_NE(driver, std::string::npos) << all.output;
    ASSERT_NE(success, std::string::npos) << all.output;
    ASSERT_NE(failure, std::string::npos) << all.output;
    EXPECT_LT(driver, success);
    EXPECT_LT(success, failure);
    EXPECT_NE(all.output.find("\n    Failed to download program image on board #AB123456.\n    Code 4.\n"),
              std::string::npos)
        << all.output;
    EXPECT_NE(all.output.find("Event ID ( 4096 ) in Source ( qlpcload ) cannot be found"), std::string::npos);

    auto filtered = viewer({"--list", "--source", "qlpcload", "--max", "1"});
    ASSERT_EQ(filtered.code, 0);
    EXPECT_NE(filtered.output.find("qlpcload  4096"), std::string::npos);
    EXPECT_EQ(filtered.output.find("4113"), std::string::npos);
    EXPECT_EQ(filtered.output.find("qlpc  10"), std::string::npos);
}

TEST_F(EventViewerTest, BadArgumentsPrintUsageAndFail)
{
    const std::vector<std::vector<std::string>> cases = {{"--bogus"}, {"--list", "--max", "many"}};
    for (const auto& args : cases) {
        auto result = viewer(args);
        EXPECT_NE(result.code, 0);
        EXPECT_NE(result.output.find("eventvwr"), std::string::npos) << result.output;
    }
    auto empty = viewer({"--list"});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.output, "");
}

TEST_F(EventViewerTest, ACorruptLogFailsWithAMessage)
{
    std::ofstream(roots.sysRoot() + "/eventlog.db") << std::string(2048, 'z');
    auto result = viewer({"--list"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.output.find("cannot read the event log"), std::string::npos) << result.output;
}

} // namespace
} // namespace platform::eventlog
