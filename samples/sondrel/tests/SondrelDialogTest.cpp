// Sondrel's windows offscreen over the scripted native API: the start-up, a test with its
// parameters and the defaults, the channels, a macro stopped by the user and by closing, saving
// and help.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "samples/sondrel/ParametersDialog.h"
#include "samples/sondrel/SondrelDialog.h"
#include "tests/support/TempRoots.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace sondrel {
namespace {

using fakeapi::Answer;
using fakeapi::Script;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// An empty log still gives one entry, the empty string, because split() returns at least one
// element; a log of two lines gives two.
QStringList logLines(WindowDriver& d)
{
    return d.find<QPlainTextEdit>(SondrelDialog::kLog)->toPlainText().split('\n');
}

// Compares whole lines, blanks included, so the caller has to spell out a leading blank as in " 2
// 0000 QL_RING_DETECTED".
bool logHas(WindowDriver& d, const QString& line)
{
    return logLines(d).contains(line);
}

// Binary mode keeps "\r\n" as two characters, which the checks on saved logs depend on. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SondrelDialogTest, StartUpListsTheTestsShowsAPrototypeAndTheAboutBox)
{
    // The harness and the script are declared before the dialog so that they are destroyed after
    // it; the dialog works with the harness's services until its end.
    GuiHarness harness;
    Script script;
    SondrelDialog dialog(harness.services());
    dialog.show();
    WindowDriver d(&dialog);
    EXPECT_EQ(dialog.windowTitle(), "KWX(tm)/KWMR(tm) API Test Application");
    const auto rows = d.rows(SondrelDialog::kList);
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(rows.size(), 54u);
    EXPECT_EQ(rows.front().at(0), "ql_abort_xfer");
    EXPECT_EQ(rows.back().at(0), "kwx_get_voice_state");
    EXPECT_EQ(d.text(SondrelDialog::kChannels), "Start Channels");
    EXPECT_EQ(d.text(SondrelDialog::kPrototype), "");
    // Rows count from 0, so 5 is the sixth test, ql_dial. The label was empty until this
    // selection.
    d.find<platform::ui::ReportList>(SondrelDialog::kList)->selectRow(5);
    EXPECT_EQ(d.text(SondrelDialog::kPrototype), "QL_RETURN_STATUS_T ql_dial (UINT_T channel, char* dial_str)");
    harness.screenshot(&dialog, "start");

    // The handler is registered before the menu entry is triggered, so it is there when the box
    // comes up. It has to close the box itself, with its last click.
    harness.onNextModal("About KWX/KWMR Sondrel", [&](WindowDriver& about) {
        EXPECT_EQ(about.text("line1"), "Sondrel Version 1.1.1");
        harness.screenshot(about.window(), "about");
        about.click(1);
    });
    EXPECT_TRUE(d.trigger("/&About Sondrel..."));
    EXPECT_TRUE(harness.waitForModals());
}

TEST(SondrelDialogTest, ATestAsksItsParametersAndATypedDialStringBecomesTheDefault)
{
    GuiHarness harness;
    Script script;
    SondrelDialog dialog(harness.services());
    dialog.show();
    WindowDriver d(&dialog);

    // On opening, the field shows the first parameter's default, 1; selecting row 1 shows the dial
    // string's, 123. Only the second is changed, so the call must come out as ql_dial(1, 4002).
    harness.onNextModal("Enter Parameters", [&](WindowDriver& p) {
        EXPECT_EQ(p.text(ParametersDialog::kValue), "1");
        p.find<QListWidget>(ParametersDialog::kList)->setCurrentRow(1);
        EXPECT_EQ(p.text(ParametersDialog::kValue), "123");
        // Cleared first, so that the field holds 4002 alone and nothing of the old 123.
        p.clear(ParametersDialog::kValue);
        p.type(ParametersDialog::kValue, "4002");
        harness.screenshot(p.window(), "parameters");
        p.click(1);
    });
    d.doubleClickRow(SondrelDialog::kList, 5);
    ASSERT_TRUE(harness.waitForModals());
    // The end of the dialog is not yet the end of the test, so the result line is awaited before
    // the log is compared as a whole.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "-->QL_OK"); }));
    EXPECT_EQ(logLines(d), (QStringList{"ql_dial", "-->QL_OK"}));
    EXPECT_EQ(script.callTexts(), std::vector<std::string>{"ql_dial(1, 4002)"});

    // Cancel logs nothing; the Defaults dialog shows the dial string typed.
    harness.onNextModal("Enter Parameters", [](WindowDriver& p) { p.click(2); });
    d.doubleClickRow(SondrelDialog::kList, 5);
    ASSERT_TRUE(harness.waitForModals());
    harness.onNextModal("Enter Parameters", [](WindowDriver& p) {
        p.find<QListWidget>(ParametersDialog::kList)->setCurrentRow(1);
        EXPECT_EQ(p.text(ParametersDialog::kValue), "4002");
        p.click(2);
    });
    // The Defaults dialog has the same title as the one a test opens, and it is cancelled as well,
    // so the counts below cover both cancelled dialogs.
    d.click(SondrelDialog::kDefaults);
    ASSERT_TRUE(harness.waitForModals());
    // Still the one call and the two lines of the first run: neither cancelled dialog reached the
    // API or the log.
    EXPECT_EQ(script.count("ql_dial"), 1u);
    EXPECT_EQ(logLines(d).size(), 2);
}

TEST(SondrelDialogTest, ChannelsStartAndStopAndSavingWritesEveryLineWithItsLineEnd)
{
    GuiHarness harness;
    Script script;
    tests::support::TempRoots roots;
    // Queued before the channels start, since the reset consumes it. The 2 in the second output
    // becomes "-->NumChannels 2" in the log, and channel 2 can then report the ring.
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(2)}});
    SondrelDialog dialog(harness.services());
    dialog.show();
    WindowDriver d(&dialog);

    // An empty log opens no dialog.
    d.click(SondrelDialog::kSave);
    EXPECT_TRUE(harness.files.shown().empty());

    d.click(SondrelDialog::kChannels);
    EXPECT_EQ(d.text(SondrelDialog::kChannels), "Stop Channels");
    // The arguments return in the log line as the channel, 2, and the value, 0000. The line
    // arrives on its own time, hence the wait.
    script.pushEvent(2, QL_RING_DETECTED, 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, " 2 0000 QL_RING_DETECTED"); }));
    harness.screenshot(&dialog, "channels");
    d.click(SondrelDialog::kChannels);
    EXPECT_EQ(d.text(SondrelDialog::kChannels), "Start Channels");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "ql_sys_release"); }));

    const std::string path = roots.base() + "/log.txt";
    harness.files.expectSave(path);
    d.click(SondrelDialog::kSave);
    // The attempt with the empty log opened nothing, so this is the first request recorded and
    // index 0 is the right one.
    ASSERT_EQ(harness.files.shown().size(), 1u);
    EXPECT_EQ(harness.files.shown()[0].request.fileName, "log.txt");
    EXPECT_EQ(platform::ui::qtFilter(harness.files.shown()[0].request.filter), "Text (*.txt);;All (*)");
    const std::string saved = readFile(path);
    // Only the start and the end are compared, as the lines of the channels and the ring lie
    // between them.
    EXPECT_TRUE(saved.starts_with("ql_sys_reset\r\n-->QL_OK\r\n-->NumChannels 2\r\n")) << saved;
    EXPECT_TRUE(saved.ends_with("ql_sys_release\r\n-->QL_OK\r\n")) << saved;

    // A folder without write access: the Save box with the system's reason.
    const std::string locked = roots.base() + "/locked";
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    if (::geteuid() == 0) {
        // root writes anywhere: a path under a file cannot be created by anyone
        harness.files.expectSave(path + "/log.txt");
    } else {
        harness.files.expectSave(locked + "/log.txt");
    }
    // The answer is queued before the click, as the box comes up while the save is handled.
    harness.messages.expect("Save", platform::ui::Answer::Ok);
    d.click(SondrelDialog::kSave);
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    // Only the beginning is fixed: the path and the system's reason differ between the root case
    // and the other one.
    EXPECT_TRUE(harness.messages.shown()[0].text.starts_with("Cannot write ")) << harness.messages.shown()[0].text;
    EXPECT_EQ(harness.messages.shown()[0].icon, platform::ui::Icon::Warning);

    d.click(SondrelDialog::kClear);
    EXPECT_EQ(d.text(SondrelDialog::kLog), "");
    d.click(SondrelDialog::kHelp);
    ASSERT_EQ(harness.help.files().size(), 1u);
    EXPECT_TRUE(harness.help.files()[0].ends_with("/Help/Sondrel.hlp")) << harness.help.files()[0];
    // The page is there beside the build's programs, as under the install root.
    EXPECT_TRUE(std::filesystem::exists(platform::ui::helpFilePath(harness.help.files()[0])));
}

TEST(SondrelDialogTest, AMacroStoppedByTheUserOrByClosingTheWindowEndsAtOnce)
{
    GuiHarness harness;
    Script script;
    tests::support::TempRoots roots;
    const std::string macro = roots.base() + "/wait.mac";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the dialog reads it. The long wait keeps the macro running until something stops
    // it.
    std::ofstream(macro) << "ql_sys_reset\nwaitevent 1 QL_DIAL_OK 60000\n";
    SondrelDialog dialog(harness.services());
    dialog.show();
    WindowDriver d(&dialog);

    harness.files.expectOpen(roots.base() + "/missing.mac");
    d.click(SondrelDialog::kMacro);
    // The final full stop belongs to the message, not to the path.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, QString::fromStdString("Could not open file " + roots.base() + "/missing.mac.")); }));
    EXPECT_FALSE(dialog.macroRunning());
    EXPECT_EQ(harness.files.shown().back().request.fileName, "default.mac");

    harness.files.expectOpen(macro);
    d.click(SondrelDialog::kMacro);
    // Checked without waiting: the run counts as started when the click returns.
    ASSERT_TRUE(dialog.macroRunning());
    EXPECT_EQ(d.text(SondrelDialog::kMacro), "St&op Macro");
    EXPECT_FALSE(d.enabled(SondrelDialog::kList));
    EXPECT_FALSE(d.enabled(SondrelDialog::kChannels));
    // Once ql_get_event has been called, the runner has reached its waitevent line, so the next
    // click interrupts the wait and not the reset before it.
    ASSERT_TRUE(script.waitForCalls("ql_get_event", 1));
    harness.screenshot(&dialog, "macro");
    d.click(SondrelDialog::kMacro);
    // No wait here either: the stop is complete for the dialog when the click returns, although
    // the line "Stopped by user." may appear later.
    EXPECT_FALSE(dialog.macroRunning());
    // Run again at once: the end the stopped runner posted from its thread may still be queued
    // then, and it does not stop the new run.
    harness.files.expectOpen(macro);
    d.click(SondrelDialog::kMacro);
    ASSERT_TRUE(dialog.macroRunning());
    // Delivers whatever is queued for the dialog, including a late end of the first run, before
    // the state is checked again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.macroRunning());
    d.click(SondrelDialog::kMacro);
    EXPECT_FALSE(dialog.macroRunning());
    EXPECT_EQ(d.text(SondrelDialog::kMacro), "R&un Macro");
    EXPECT_TRUE(d.enabled(SondrelDialog::kList));
    EXPECT_TRUE(d.enabled(SondrelDialog::kChannels));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "Stopped by user."); }));

    // Closing during the same wait ends the runner, then the channels the Start button started.
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(1)}});
    // Started by hand, so that the macro finds running channels. The single channel comes from the
    // answer queued above.
    d.click(SondrelDialog::kChannels);
    harness.files.expectOpen(macro);
    d.click(SondrelDialog::kMacro); // stops the channels first
    ASSERT_TRUE(dialog.macroRunning());
    // The earlier runs have already called ql_get_event, so waiting for a fixed count of 1 would
    // return at once. One call more than now shows that this run is in its wait.
    const size_t events = script.count("ql_get_event");
    ASSERT_TRUE(script.waitForCalls("ql_get_event", events + 1));
    d.click(2);
    EXPECT_FALSE(dialog.macroRunning());
    EXPECT_EQ(dialog.result(), platform::ui::Dialog::kCancel);
    // Closing stops the macro without a word.
    EXPECT_EQ(std::count(dialog.log().lines().begin(), dialog.log().lines().end(), "Stopped by user."), 2);
}

} // namespace
} // namespace sondrel
