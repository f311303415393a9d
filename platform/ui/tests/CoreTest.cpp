// The Qt-free part of the layer: no QApplication here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "platform/base/Error.h"
#include "platform/ui/Administrator.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/QtServices.h"
#include "tests/support/Privilege.h"
#include "tests/support/TempRoots.h"

namespace platform::ui::tests {
namespace {

// System filters are caption and pattern pairs divided by bars. The cases pin four rules: *.*
// turns into *, a semicolon between patterns turns into a blank, a caption that lacks its pattern
// gets it in parentheses ("Text Files" gives "Text Files (*.txt *.log)"), and one that already
// shows it is not given it twice. The closing bars may be two, one or none.
TEST(CoreTest, SystemFiltersBecomeQtFilters)
{
    const struct {
        const char* system;
        const char* qt;
    } cases[] = {
        {"Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||", "Bin Files (*.bin);;All Files (*)"},
        {"Text Files|*.txt;*.log||", "Text Files (*.txt *.log)"},
        {"Macro (*.mac)|*.mac|", "Macro (*.mac)"},
        {"All|*.*", "All (*)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtFilter(c.system), c.qt) << c.system;
}

TEST(CoreTest, FontSizesAreClampedAndHelpFilesAreHtml)
{
    EXPECT_EQ(clampPoints(72, 8, 20), 20);
    EXPECT_EQ(clampPoints(4, 8, 20), 8);
    EXPECT_EQ(clampPoints(12, 8, 20), 12);
    // The bounds come in the wrong order here: 30 lies above both 20 and 8, and the larger one
    // still acts as the upper limit.
    EXPECT_EQ(clampPoints(30, 20, 8), 20);
    // Only the ending is exchanged, in either letter case, and the folder stays. A name with
    // another ending, such as MASTER.CHM below, passes through unchanged.
    EXPECT_EQ(helpFilePath("/opt/qlpc/bin/KWXCONFIGHELPFILE.hlp"), "/opt/qlpc/bin/KWXCONFIGHELPFILE.html");
    EXPECT_EQ(helpFilePath("MASTER.HLP"), "MASTER.html");
    EXPECT_EQ(helpFilePath("MASTER.CHM"), "MASTER.CHM");
    EXPECT_EQ(helpFilePath(".hlp"), ".html");
}

TEST(CoreTest, StringTablesBoxAnswersAndRecordLines)
{
    const StringTable strings{{101, "&About Kelmor..."}};
    EXPECT_EQ(strings.text(101), "&About Kelmor...");
    // A number the table does not hold gives an empty text, not a failure.
    EXPECT_EQ(strings.text(102), "");
    // Dismissing a box gives Cancel where there is such a button. The sets without one have their
    // own answer: No for YesNo, Ok for a lone Ok, Abort for AbortRetryIgnore.
    EXPECT_EQ(dismissAnswer(Buttons::YesNoCancel), Answer::Cancel);
    EXPECT_EQ(dismissAnswer(Buttons::YesNo), Answer::No);
    EXPECT_EQ(dismissAnswer(Buttons::Ok), Answer::Ok);
    EXPECT_EQ(dismissAnswer(Buttons::AbortRetryIgnore), Answer::Abort);
    // Caption and text hold the characters that could break a record of one line with tabs between
    // its fields: a tab, a newline and a backslash, besides trailing blanks. The box must come
    // back equal after the round trip.
    const MessageBox box{"Caption \t ", "Line 1\nLine\\2", Icon::Warning, Buttons::RetryCancel};
    const auto line = recordLine(box);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(parseRecordLine(line), box);
    EXPECT_EQ(parseRecordLine("no tabs"), std::nullopt);
    // The tabs are in place here, so it is the content of a field that makes the line unreadable.
    EXPECT_EQ(parseRecordLine("a\tsideways\tok\ttext"), std::nullopt);
}

TEST(CoreTest, ManualPostKeepsWorkUntilRun)
{
    ManualPost manual;
    Post post = manual.post();
    std::vector<int> order;
    std::jthread worker([&] {
        for (int i = 0; i < 3; ++i)
            post([&order, i] { order.push_back(i); });
    });
    // Joining first means all three posts are in before they are counted. The work itself runs
    // later, inside run() on this thread, so the vector needs no lock.
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(manual.pending(), 3u);
    // run() returns how many pieces of work it ran, and they run in the order they were posted.
    EXPECT_EQ(manual.run(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(CoreTest, StartDetachedGivesTheSystemsMessageForAMissingProgram)
{
    const auto missing = startDetachedProcess("/nonexistent/eventvwr", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), platform::base::ErrorCode::FileNotFound);
    EXPECT_EQ(platform::base::systemMessage(missing.error()), "The system cannot find the file specified.");
    // A bare name, without a folder, must report its failure to the caller too.
    EXPECT_FALSE(startDetachedProcess("no-such-program-qlpc", {}).ok());

    ::tests::support::TempRoots roots;
    const std::string marker = roots.base() + "/started";
    ASSERT_TRUE(startDetachedProcess("/bin/sh", {"-c", "touch " + marker}).ok());
    // The started program works on its own time, so its marker file is polled for, at most 1000
    // times 5 ms, about five seconds. The check after the loop tells a marker that came from a
    // wait that ran out.
    for (int i = 0; i < 1000 && access(marker.c_str(), F_OK) != 0; ++i)
        usleep(5000);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

TEST(CoreTest, ADetachedProgramInheritsNoDescriptorOfOurs)
{
    ::tests::support::TempRoots roots;
    const int kept = open("/dev/null", O_RDONLY); // not close-on-exec, like a lock file's descriptor
    // Numbers 0 to 2 are the standard streams, which the child may well have open itself. Only a
    // number from 3 up can show a leak, and a failed open (-1) stops here too.
    ASSERT_GE(kept, 3);
    const std::string listing = roots.base() + "/fds";
    // $$ is the shell's own process number, so the shell lists its own descriptors. The list is
    // written under a temporary name and then renamed, so the poll below cannot find it half
    // written.
    ASSERT_TRUE(startDetachedProcess("/bin/sh", {"-c", "ls /proc/$$/fd > " + listing + ".tmp; mv " + listing +
                                                           ".tmp " + listing}).ok());
    for (int i = 0; i < 1000 && access(listing.c_str(), F_OK) != 0; ++i)
        usleep(5000);
    // Closed only after the wait for the listing, so the descriptor was open here while the
    // program started.
    close(kept);
    std::ifstream in(listing);
    ASSERT_TRUE(in.good());
    std::set<int> fds;
    for (int fd; in >> fd;)
        fds.insert(fd);
    EXPECT_FALSE(fds.count(kept)) << "descriptor " << kept << " reached the program";
    // Standard input must be in the list; otherwise an empty or unreadable listing would pass the
    // check above.
    EXPECT_TRUE(fds.count(0));
}

TEST(CoreTest, AdministratorsAreRootTheSystemRootsOwnerAndItsGroup)
{
    ::tests::support::TempRoots roots;
    struct stat info {};
    // Owner and group are read from the folder itself, so the table holds whichever user runs the
    // tests.
    ASSERT_EQ(stat(roots.sysRoot().c_str(), &info), 0);
    using platform::base::Identity;
    const gid_t other = ::tests::support::spareGroup();
    const uid_t stranger = info.st_uid + 4242;
    const struct {
        const char* who;
        Identity identity;
        std::string root;
        bool administrator;
    } cases[] = {
        {"root", {0, other, {}}, roots.sysRoot(), true},
        {"root without a system root", {0, other, {}}, "/nonexistent/sysroot", true},
        {"the owner", {info.st_uid, other, {}}, roots.sysRoot(), true},
        {"primary group", {stranger, info.st_gid, {}}, roots.sysRoot(), true},
        {"supplementary group", {stranger, other, {other, info.st_gid}}, roots.sysRoot(), true},
        {"nobody of these", {stranger, other, {other}}, roots.sysRoot(), false},
        {"no system root", {stranger, info.st_gid, {}}, "/nonexistent/sysroot", false},
    };
    // User 0 passes even where the root folder is missing. The last row has the very group that
    // passes with the real root, so its refusal comes from the missing folder alone.
    for (const auto& c : cases)
        EXPECT_EQ(platform::ui::isAdministrator(c.identity, c.root), c.administrator) << c.who;
}

TEST(CoreTest, AnUnprivilegedUserIsNoAdministratorUnlessInTheAdminGroup)
{
    const auto user = ::tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    ::tests::support::TempRoots roots;
    const gid_t admins = ::tests::support::spareGroup();
    // With user 0 as owner, the group is the only way left for the unprivileged user to count as
    // an administrator.
    ASSERT_EQ(chown(roots.sysRoot().c_str(), 0, admins), 0);
    roots.shareWith(admins);
    // Called without arguments, isAdministrator() judges the running process, so it has to run as
    // the other user. The two calls differ only in the supplementary groups: none gives 0, the
    // admin group gives 1.
    EXPECT_EQ(::tests::support::runAs(*user, {}, [] { return platform::ui::isAdministrator() ? 1 : 0; }), 0);
    EXPECT_EQ(::tests::support::runAs(*user, {admins}, [] { return platform::ui::isAdministrator() ? 1 : 0; }), 1);
}

} // namespace
} // namespace platform::ui::tests
