// The Qt services: child processes, help files, the about box's version line, the standard
// exception display, and the record and script files of a program run as a child.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "SampleWindows.h"
#include "platform/ui/AboutBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtServices.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

TEST(ServicesTest, RunGivesTheChildsLinesAndItsExitCode)
{
    QtProcesses processes;
    std::vector<std::pair<Stream, std::string>> lines;
    std::optional<int> exitCode;
    // The child's "no input" line appears only if its read meets the end of input; a child left
    // with an open, silent input would hang here and fail the wait.
    auto child = processes.run("/bin/sh", {"-c", "echo one; echo two >&2; read x || echo no input; exit 3"},
                               [&](Stream s, const std::string& l) { lines.emplace_back(s, l); },
                               [&](int code) { exitCode = code; });
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 3);
    EXPECT_FALSE(child->running());
    const std::vector<std::pair<Stream, std::string>> expected{
        {Stream::Output, "one"}, {Stream::Error, "two"}, {Stream::Output, "no input"}};
    auto sorted = lines; // the two streams may interleave either way
    // A stable sort groups the lines by stream and keeps the order inside each one. "one" must
    // still precede "no input", while "two" may arrive anywhere.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    auto want = expected;
    std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(sorted, want);

    // No descriptor of ours reaches the child.
    const int kept = open("/dev/null", O_RDONLY);
    ASSERT_GE(kept, 3);
    std::vector<std::string> fds;
    // Without the reset the next wait would end at once on the previous child's code.
    exitCode.reset();
    // $$ is the shell's own process id, so this lists the child's descriptors, one a line.
    auto listing = processes.run("/bin/sh", {"-c", "ls /proc/$$/fd"},
                                 [&](Stream, const std::string& l) { fds.push_back(l); }, [&](int code) { exitCode = code; });
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return exitCode.has_value(); }));
    // Stays open until the child has finished, or the listing would prove nothing.
    close(kept);
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(kept)), 0) << "descriptor " << kept;
    // Finding descriptor 0 shows that the listing worked; an empty one would also pass the check
    // above.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), "0"), 1);

    exitCode.reset();
    // A program that cannot be started reports through the same exit callback, with -1, so a
    // caller has one path to wait on.
    auto missing = processes.run("/nonexistent/qlpcload", {}, {}, [&](int code) { exitCode = code; });
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, -1);
}

TEST(ServicesTest, AMissingHelpFileGivesItsBoxAndHlpNamesTheHtmlFile)
{
    GuiHarness harness;
    setApplicationTitle("KWX/KWMR Configuration");
    QtHelp help(harness.messages);
    harness.messages.expect("KWX/KWMR Configuration", Answer::Ok,
                            "Cannot find the help file /nonexistent/KWXCONFIGHELPFILE.html.");
    // The .hlp name is passed in, while the box names the .html file in the same folder.
    help.showContents(nullptr, "/nonexistent/KWXCONFIGHELPFILE.hlp");
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    EXPECT_EQ(harness.messages.shown()[0].icon, Icon::Information);
    setApplicationTitle("");
}

TEST(ServicesTest, TheAboutBoxShowsTheProgramsOwnFileVersion)
{
    GuiHarness harness;
    const std::string version = AboutBox::fileVersion();
    EXPECT_EQ(version, QLPC_TEST_FILE_VERSION);
    AboutBox about(QStringLiteral("About KWX/KWMR Configuration"), qApp->style()->standardIcon(QStyle::SP_ComputerIcon),
                   {QStringLiteral("KWX/KWMR Configuration"),
                    QStringLiteral("Version %1").arg(QString::fromStdString(version))});
    // exec blocks, so the checks run inside the handler. Clicking button 1 closes the box, and its
    // id becomes exec's result.
    harness.onNextModal("About KWX/KWMR Configuration", [&](WindowDriver& w) {
        EXPECT_EQ(w.text("line2"), QStringLiteral("Version ") + QString::fromStdString(version));
        EXPECT_TRUE(w.find<QPushButton>(1)->isDefault());
        w.click(1);
    });
    EXPECT_EQ(about.exec(), 1);
}

TEST(ServicesTest, AnExceptionInAHandlerIsShownAndTheWindowGoesOn)
{
    GuiHarness harness;
    setApplicationTitle("Sample Program");
    // The form takes the harness's services, while the error box of guarded is expected in the
    // same harness messages.
    SampleForm form(harness.services());
    form.show();
    WindowDriver d(&form);
    harness.messages.expect("Sample Program", Answer::Ok, "The board table is damaged.");
    d.click("Throw");
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    EXPECT_EQ(harness.messages.shown()[0].icon, Icon::Error);
    // A second click after the box shows that the window still handles events once an exception
    // has been caught.
    d.click("Count");
    EXPECT_EQ(form.clicks, 1);
    setApplicationTitle("");
}

TEST(ServicesTest, AChildProgramsBoxesGoToTheRecordFileAndTakeTheScriptedAnswers)
{
    ::tests::support::TempRoots roots;
    const std::string record = roots.base() + "/boxes.txt";
    const std::string script = roots.base() + "/answers.txt";
    // One answer for one box: the 1 is what the helper receives, and it returns that as its exit
    // code, checked against Answer::Ok.
    std::ofstream(script) << "1\n";
    ::tests::support::SpawnOptions options;
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"QLPC_UI_RECORD", record}, {"QLPC_UI_SCRIPT", script}};
    const auto helper = ::tests::support::program("ui_box_helper");
    auto result = ::tests::support::run(helper, {}, options);
    EXPECT_EQ(result.code, Answer::Ok) << result.output;
    std::ifstream in(record);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The box text contains a line break, yet the record holds one line for the box, so parsing
    // has to restore the break.
    const auto box = parseRecordLine(line);
    ASSERT_TRUE(box.has_value()) << line;
    EXPECT_EQ(*box, (MessageBox{"Box Helper", "Restart the service now?\nIt loads every board.", Icon::Question,
                                Buttons::OkCancel}));
    // A second line would mean that the helper showed more than one box.
    EXPECT_FALSE(std::getline(in, line));

    // Any other platform ignores both: a real box is shown (and closed by the helper).
    std::remove(record.c_str());
    options.environment["QT_QPA_PLATFORM"] = "minimal";
    result = ::tests::support::run(helper, {}, options);
    EXPECT_EQ(result.code, Answer::Cancel) << result.output;
    // A stream on a file that does not exist is not good, so this holds just when no record was
    // written.
    EXPECT_FALSE(std::ifstream(record).good());
}

} // namespace
} // namespace platform::ui::tests
