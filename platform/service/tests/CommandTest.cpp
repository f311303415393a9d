// The qlpcsc command: its command line and its work through the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/service/ServiceManager.h"
#include "platform/service/qlpcsc/CommandLine.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::service;
using namespace platform::service::qlpcsc;
using tests::support::program;

namespace {

// Calls the parser directly, without a service manager: first the accepted forms with the fields
// they fill, then the lines that must be refused.
TEST(CommandLineTest, ParsesEachVerb)
{
    // The image path with its -v is one word, and the double comma in the dependency list must not
    // produce an empty name.
    auto create = parseCommandLine({"create", "qlpcload", "/opt/qlpc/bin/qlpcload -v", "--depend", "qlpc,,eventlog",
                                    "--display", "Board Loader", "--start", "2"});
    ASSERT_TRUE(create.ok());
    EXPECT_EQ(create->verb, Verb::Create);
    EXPECT_EQ(create->name, "qlpcload");
    EXPECT_EQ(create->imagePath, "/opt/qlpc/bin/qlpcload -v");
    EXPECT_EQ(create->dependencies, (std::vector<std::string>{"qlpc", "eventlog"}));
    EXPECT_EQ(create->displayName, "Board Loader");
    EXPECT_EQ(create->startType, StartType::Auto);
    // Two --env options add up in the order given, and a value may contain spaces because it
    // arrives as one word.
    auto withEnvironment = parseCommandLine({"create", "x", "/bin/x", "--env", "A=1", "--env", "B=two words"});
    ASSERT_TRUE(withEnvironment.ok());
    EXPECT_EQ(withEnvironment->environment, (std::vector<std::string>{"A=1", "B=two words"}));

    // "--b" belongs to the service here; after start and the name, the parser looks for no
    // options.
    auto start = parseCommandLine({"start", "qlpcload", "a", "--b"});
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(start->startArguments, (std::vector<std::string>{"a", "--b"}));
    EXPECT_EQ(parseCommandLine({"list"}).value().verb, Verb::List);
    EXPECT_EQ(parseCommandLine({"query", "x"}).value().verb, Verb::Query);

    // The rows cover a missing or unknown verb, too many or too few words, an empty name, a
    // missing or second image path, an option without its value, and start types that are out of
    // range, negative or not wholly numeric.
    const std::vector<std::vector<std::string>> bad{
        {}, {"frobnicate"}, {"list", "x"}, {"query"}, {"stop", "a", "b"}, {"delete", ""},
        {"create", "a"}, {"create", "a", "x", "y"}, {"create", "a", "x", "--start"},
        {"create", "a", "x", "--start", "5"}, {"create", "a", "x", "--start", "-1"}, {"create", "a", "x", "--start", "2x"},
    };
    // The arguments are printed with a failure, since the line number is the same for all rows.
    for (const auto& arguments : bad)
        EXPECT_EQ(parseCommandLine(arguments).error(), ErrorCode::InvalidParameter) << ::testing::PrintToString(arguments);
}

// Runs the built qlpcsc program as a child process, so the tests see what a user sees: its exit
// code and its output. The environment from roots is handed to each run, so that successive
// commands work on the same services.
class CommandTest : public ::testing::Test {
protected:
    tests::support::RunResult qlpcsc(const std::vector<std::string>& args)
    {
        tests::support::SpawnOptions options;
        options.environment = roots.environment();
        return tests::support::run(program("qlpcsc"), args, options);
    }
    tests::support::TempRoots roots;
};

// Follows one service through its whole life. The steps build on each other: each command relies
// on the state that the one before it left behind.
TEST_F(CommandTest, CreatesStartsShowsStopsAndDeletes)
{
    // The quotes belong to the stored image path and keep a program path with spaces in one piece.
    const std::string image = "\"" + program("qlpc_test_service") + "\"";
    auto created = qlpcsc({"create", "qlpcload", image, "--display", "Board Loader"});
    ASSERT_EQ(created.code, 0) << created.output;

    // Asking in capitals must find the service, while the output shows the name as it was created.
    auto stopped = qlpcsc({"query", "QLPCLOAD"});
    EXPECT_EQ(stopped.code, 0) << stopped.output;
    EXPECT_NE(stopped.output.find("SERVICE_NAME: qlpcload\nSTATE: 1 STOPPED\n"), std::string::npos) << stopped.output;

    auto started = qlpcsc({"start", "qlpcload"});
    ASSERT_EQ(started.code, 0) << started.output;
    // The start command may return while the service is still starting, so the running state is
    // polled for and not checked once.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        return qlpcsc({"query", "qlpcload"}).output.find("STATE: 4 RUNNING") != std::string::npos;
    }));
    auto listed = qlpcsc({"list"});
    // The whole output is compared, so the list must hold this one service and nothing else.
    EXPECT_EQ(listed.output, "qlpcload\t4 RUNNING\tBoard Loader\n");
    // A second start is refused with exit code 1 and leaves the service running for the stop that
    // follows.
    auto again = qlpcsc({"start", "qlpcload"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.output.find("qlpcsc: " + platform::base::systemMessage(ErrorCode::ServiceAlreadyRunning)),
              std::string::npos) << again.output;

    auto stopping = qlpcsc({"stop", "qlpcload"});
    EXPECT_EQ(stopping.code, 0) << stopping.output;
    // The stop command does not wait for the service to end, and the file checks and the delete
    // below need it stopped.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        return qlpcsc({"query", "qlpcload"}).output.find("STATE: 1 STOPPED") != std::string::npos;
    }));
    // The run root's files of the service: its status file and its log.
    const auto filesOfTheService = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(roots.runDir() + "/services")) {
            std::string name = entry.path().filename().string();
            // File names are lowered before the comparison, so the test does not depend on the
            // case in which they are stored. The cast to unsigned char is needed because tolower
            // is undefined for negative values other than EOF.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test. The dot keeps out a name such as qlpcload2.log.
            if (name.rfind("qlpcload.", 0) == 0)
                names.push_back(name);
        }
        // A directory is read in no particular order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(filesOfTheService(), (std::vector<std::string>{"qlpcload.log", "qlpcload.status"}));
    EXPECT_EQ(qlpcsc({"delete", "qlpcload"}).code, 0);
    EXPECT_EQ(qlpcsc({"list"}).output, "");
    // A deleted service leaves nothing under the run root: a later one of the same name starts afresh.
    EXPECT_TRUE(filesOfTheService().empty());
}

// Two kinds of failure share exit code 1 but print different things: a well-formed command that
// fails gives the system's message, a malformed one gives the usage.
TEST_F(CommandTest, ReportsErrorsWithTheSystemMessage)
{
    auto missing = qlpcsc({"query", "qlpcload"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.output.find("qlpcsc: " + platform::base::systemMessage(ErrorCode::ServiceDoesNotExist)),
              std::string::npos) << missing.output;
    // Create without an image path is refused by the parser, so no service manager is opened.
    auto usage = qlpcsc({"create", "x"});
    EXPECT_EQ(usage.code, 1);
    EXPECT_NE(usage.output.find("usage: qlpcsc"), std::string::npos);
}

} // namespace
