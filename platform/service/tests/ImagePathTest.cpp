// The ImagePath's command line: expansion, splitting and finding the program.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/service/ImagePath.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::service;

namespace {

// Checks the three steps that turn an ImagePath into something to run: splitting the line into
// words, replacing environment variables, and finding the program file. The steps are tested apart
// from each other, on plain strings, and only the last needs files on disk.
TEST(ImagePathTest, SplitsBySystemRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"qlpcload", {"qlpcload"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -s", {"C:\\Program Files\\x.exe", "-s"}},
        {"prog \"two words\" \"\"", {"prog", "two words", ""}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        {"prog \\\"q\\\"", {"prog", "\"q\""}},
        {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},
        {"prog ab\"c d\"e", {"prog", "abc de"}},
    };
    for (const Case& c : cases) {
        auto words = splitCommandLine(c.line);
        ASSERT_TRUE(words.ok()) << c.line;
        EXPECT_EQ(*words, c.words) << c.line;
    }
    // An empty quoted word is fine as an argument but not as the program, so the last line fails
    // like the blank ones.
    for (const char* line : {"", "   ", "\"\" arg"})
        EXPECT_EQ(splitCommandLine(line).error(), ErrorCode::InvalidParameter) << line;
}

TEST(ImagePathTest, ExpandsSetVariablesOnly)
{
    setenv("QLPC_TEST_ROOT", "/opt/x", 1);
    unsetenv("QLPC_TEST_UNSET");
    EXPECT_EQ(expandEnvironment("%QLPC_TEST_ROOT%\\bin\\a.exe"), "/opt/x\\bin\\a.exe");
    EXPECT_EQ(expandEnvironment("%QLPC_TEST_UNSET%\\a"), "%QLPC_TEST_UNSET%\\a");
    // The first percent sign starts no set variable, so it stays as text and must not swallow the
    // one that opens the real name.
    EXPECT_EQ(expandEnvironment("100% %QLPC_TEST_ROOT%"), "100% /opt/x");
    EXPECT_EQ(expandEnvironment("a%%b %"), "a%%b %");
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests.
    unsetenv("QLPC_TEST_ROOT");
}

TEST(ImagePathTest, FindsTheProgramUnderTheInstallRoot)
{
    tests::support::TempRoots roots;
    const std::string program = roots.installRoot() + "/bin/qlpcload";
    // The temporary stream closes at the end of this statement, so the file is written before its
    // mode changes.
    std::ofstream(program) << "#!/bin/sh\n";
    chmod(program.c_str(), 0755);

    EXPECT_EQ(resolveProgram("qlpcload").valueOr(""), program);
    EXPECT_EQ(resolveProgram("qlpcload.EXE").valueOr(""), program);
    std::string windowsForm = roots.installRoot() + "\\bin\\qlpcload.exe";
    // Backslashes turn into slashes and the .exe ending is dropped to reach the same file.
    EXPECT_EQ(resolveProgram(windowsForm).valueOr(""), program);
    EXPECT_EQ(resolveProgram(roots.installRoot() + "/bin/missing").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(resolveProgram("qlpc-no-such-program").error(), ErrorCode::FileNotFound);
}

} // namespace
