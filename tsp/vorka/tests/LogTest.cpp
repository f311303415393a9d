/*
 * Compares the engine's log files byte for byte at each diagnostic level and checks who may open
 * them. Each test sets level and base name, mostly through a rule file's diag line, then reads or
 * parses on a channel and looks at the file named after both. Logs are appended to, so an expected
 * text holds the output of all calls so far in their order.
 */
#include "tsp/vorka/Engine.h"
#include "tsp/vorka/Vorka.h"
#include "tsp/vorka/tests/Fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/Privilege.h"

namespace vorka::tests {

namespace {

constexpr const char* kRules = "rule #+ ~+\n"
                               "calling 1\n"
                               "reason 1\n"
                               "translate reason FWD F\n"
                               "translate calltype \"\" I\n";

class LogFixture : public EngineFixture {
protected:
    void readAt(const char* level, int channel = 0)
    {
        // The blank line closes the diag line's block, so the rules start in a block of their own.
        // ASSERT_EQ needs a function returning void, hence no status is handed back.
        ASSERT_EQ(read(std::string("diag ") + level + " t\n\n" + kRules, channel), 0);
    }

    std::string parse(std::string_view display, int channel)
    {
        // Stays empty when no rule fits, because the engine then leaves the result unchanged.
        std::string result;
        VORKA_parse(display, result, channel);
        return result;
    }

    size_t logCount() const
    {
        size_t count = 0;
        // The iterator throws if the folder does not exist, so a count of 0 means a folder that is
        // there and empty.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(logFolder()))
            ++count;
        return count;
    }
};

} // namespace

TEST_F(LogFixture, LowWritesTheFitAndTheResult)
{
    readAt("low");
    EXPECT_EQ(parse("42 FWD", 3), "42,,F,I");
    parse("x", 3);
    EXPECT_EQ(logBytes("t3.LOG"), "[42 FWD] fits [#+ ~+]\nResult: [42,,F,I]\n"
                                  "x couldn't be parsed.\n\n");
    // The read ran on channel 0, and at level low it dumps no table.
    EXPECT_EQ(logBytes("t0.LOG"), "");
}

TEST_F(LogFixture, MedAddsEachElementsMatch)
{
    readAt("med");
    parse("42 FWD", 1);
    // Each element is shown with its character, the matched length and the matched text; the end
    // element is left out. The detail keeps FWD as displayed, while the result line already has
    // the translated F.
    EXPECT_EQ(logBytes("t1.LOG"), "[42 FWD] fits [#+ ~+]\nResult: [42,,F,I]\n"
                                  "Detail:\n"
                                  "# (2) = [42]\n"
                                  "  (1) = [ ]\n"
                                  "~ (3) = [FWD]\n"
                                  "\n");
}

TEST_F(LogFixture, HiDumpsTheTableAfterTheRead)
{
    readAt("hi", 5);
    // Positions and lengths are 0 because nothing has been parsed yet, and "+" shows its upper
    // count of 100. In tr[0,3] the 0 is the translation's index and the 3 the code of the reason
    // field.
    EXPECT_EQ(logBytes("t5.LOG"), "\n===  Begin Configuration ===\n"
                                  "Regexp: #+ ~+\n"
                                  "#[min 1 max 100 pos 0 len 0]\n"
                                  " [min 1 max 1 pos 0 len 0]\n"
                                  "~[min 1 max 100 pos 0 len 0]\n"
                                  "Calling Rule:\n1 \n"
                                  "Called Rule:\n\n"
                                  "Reason Rule:\n1 \n"
                                  "CallType Rule:\n\n"
                                  "Translations:\n"
                                  "tr[0,3]=FWD to F\n"
                                  "tr[1,4]= to I\n"
                                  "\n"
                                  "\n=== End of Configuration ===\n");
    EXPECT_EQ(logBytes("t.ERR"), "");
}

TEST_F(LogFixture, HiDumpShowsEveryRuleInUseInFileOrder)
{
    ASSERT_EQ(read("diag hi d\n\nrule a?\ncalled 3-1\n\nrule \\2a\n"), 0);
    // "Regexp" repeats the pattern as written, while the element line shows the decoded character:
    // \2a is "*". The range 3-1 is stored as 3 2 1 although "a?" has no digit element, so reading
    // does not check numbers against the pattern.
    EXPECT_EQ(logBytes("d0.LOG"), "\n===  Begin Configuration ===\n"
                                  "Regexp: a?\n"
                                  "a[min 0 max 1 pos 0 len 0]\n"
                                  "Calling Rule:\n\nCalled Rule:\n3 2 1 \nReason Rule:\n\nCallType Rule:\n\n"
                                  "Translations:\n\n"
                                  "Regexp: \\2a\n"
                                  "*[min 1 max 1 pos 0 len 0]\n"
                                  "Calling Rule:\n\nCalled Rule:\n\nReason Rule:\n\nCallType Rule:\n\n"
                                  "Translations:\n\n"
                                  "\n=== End of Configuration ===\n");
}

TEST_F(LogFixture, NoneOpensNothing)
{
    ASSERT_EQ(read(std::string("diag none t\n\n") + kRules), 0);
    // Keeps a base name in place, so that the silence comes from the level and not from a missing
    // name.
    testing::setDiagnostics(Level::None, "t");
    parse("42 FWD", 0);
    parse("x", 0);
    EXPECT_EQ(read("bogus\n"), 2);
    EXPECT_EQ(logCount(), 0u);
}

TEST_F(LogFixture, ErrorTextsAsTheFileCarriesThem)
{
    ASSERT_EQ(read("diag low e\n"), 0);
    // This file and the next two have no diag line, so all three errors go to e.ERR, with line
    // numbers starting afresh for each file.
    EXPECT_EQ(read("rule #\nreason 1\nwhat\n"), 2);
    EXPECT_EQ(read("rule ?\n"), 3);
    EXPECT_EQ(read("# nothing\n"), -1);
    EXPECT_EQ(logBytes("e.ERR"), "\r\nLine 3: Invalid token\n"
                                 "\r\nLine 1: Invalid argument\n"
                                 "\r\nLine 1: Premature end-of-file\n");
}

// The logs hold callers' numbers: only their owner reads them, and a name in the folder that
// leads elsewhere is not written through.
TEST_F(LogFixture, LogsAreTheOwnersAndNoLinkIsFollowed)
{
    readAt("low");
    parse("42 FWD", 0);
    struct stat info {};
    ASSERT_EQ(::stat((logFolder() + "/t0.LOG").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const std::string elsewhere = m_roots.base() + "/elsewhere";
    { std::ofstream(elsewhere) << "kept"; }
    // The link takes the name that the next error would be logged under. It can only be made while
    // t.ERR does not exist, so the read above must have logged no error.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (logFolder() + "/t.ERR").c_str()), 0);
    EXPECT_EQ(read("bogus\n"), 2);
    std::ifstream in(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");

    // The checks above need no special rights and have run by now; only the rest is skipped
    // without root.
    const auto user = ::tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    m_roots.shareWith(::tests::support::spareGroup());
    const std::string log = logFolder() + "/t0.LOG";
    const int opened = ::tests::support::runAs(*user, {}, [&] {
        const int fd = ::open(log.c_str(), O_RDONLY);
        if (fd >= 0)
            ::close(fd);
        // Answers 1 if the log could be opened, so the 0 expected below means that the open
        // failed.
        return fd >= 0 ? 1 : 0;
    });
    EXPECT_EQ(opened, 0);
}

} // namespace vorka::tests
