// Every program the install lays out, run as a newcomer runs it: `--help` answers with the usage
// and exit 0, a wrong argument with the usage (or the program's own text for it) and a failure,
// and neither hangs or starts any work. The programs come from the build's list of what it
// installs, so a program added later joins the table by being installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::e2e {
namespace {

constexpr auto kProgramDeadline = std::chrono::seconds(15);

// Where a program's own documented behaviour gives another answer than the common one.
struct Expectation {
    int helpExit = 0;           // the exit code of `--help`
    std::string wrongArgument;  // what a wrong argument prints instead of the usage ("" = a usage)
};

const std::map<std::string, Expectation>& exceptions()
{
    static const std::map<std::string, Expectation> table = {
        // The loader's options are "/x" switches: "--help" is an unrecognized one, and its usage
        // (printed with the error, as for "/h") ends with the failure exit.
        {"qlpcload", {1, "ERROR: Unrecognized option"}},
        // The slot assigner answers every wrong command line with its one result line.
        {"scqlpc", {0, "scqlpc.exe - incorrect number of command line arguments"}},
        // The service stopper's text for an argument that selects no group.
        {"Haltor", {0, "Incorrect Command Line Parameters"}},
    };
    return table;
}

std::vector<std::string> installedPrograms()
{
    std::ifstream in(support::program("../installed-programs.txt"));
    std::vector<std::string> programs;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            programs.push_back(line);
    return programs;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(UsageTest, TheBuildListsItsInstalledProgramsAndNoTestHelper)
{
    const auto programs = installedPrograms();
    for (const char* system : {"qlpc", "qlpcsc", "qlpcsim", "qlpcload", "eventvwr"})
        EXPECT_NE(std::find(programs.begin(), programs.end(), system), programs.end()) << system;
    for (const auto& name : programs)
        EXPECT_EQ(name.find("test"), std::string::npos) << name;
    for (const char* helper : {"kwx_boot_client", "e2e_client", "e2e_api_client"})
        EXPECT_EQ(std::find(programs.begin(), programs.end(), helper), programs.end()) << helper;
}

TEST(UsageTest, EveryInstalledProgramAnswersHelpAndRefusesAWrongArgument)
{
    support::TempRoots roots; // whatever a program might touch is the test's own
    support::SpawnOptions options;
    options.environment = roots.environment();
    options.environment["QT_QPA_PLATFORM"] = "offscreen"; // a window program must not need a display
    const auto programs = installedPrograms();
    ASSERT_FALSE(programs.empty());
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        const auto found = exceptions().find(name);
        const Expectation expected = found == exceptions().end() ? Expectation{} : found->second;

        const auto help = support::run(support::program(name), {"--help"}, options, kProgramDeadline);
        EXPECT_EQ(help.code, expected.helpExit) << help.output;
        EXPECT_NE(lower(help.output).find("usage"), std::string::npos) << help.output;

        const auto wrong = support::run(support::program(name), {"--no-such-option", "x", "y"}, options,
                                        kProgramDeadline);
        EXPECT_NE(wrong.code, 0) << wrong.output;
        EXPECT_NE(wrong.code, -1) << "did not end";
        if (expected.wrongArgument.empty())
            EXPECT_NE(lower(wrong.output).find("usage"), std::string::npos) << wrong.output;
        else
            EXPECT_NE(wrong.output.find(expected.wrongArgument), std::string::npos) << wrong.output;
    }
}

} // namespace
} // namespace tests::e2e
