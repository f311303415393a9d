// Dialog 102 offscreen over the scripted library: its controls at start, typing into the output
// window, a self-test run's button, a reload that holds the board commands and Done, the about
// box, Save, Clear, Browse and Done keeping Stop On Failure.

#include "admin/maint/MaintConsoleDialog.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace admin::maint;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace registry = platform::registry;

namespace {

// ql(101) shows as QL000101 in the console. The number is or'ed into the low 22 bits, so it has to
// stay below 0x400000 to leave the prefix alone.
constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

// Board i gets the number 101 * (i + 1), so 101 for board 0 and 202 for board 1: the serial in a
// line of output tells which board it came from.
void addBoards(FakeKwxDevice& fake, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        FakeBoard b;
        b.serial = ql(101 * (i + 1));
        fake.addBoard(b);
    }
}

// Points the install root at the test's temporary folder, so the firmware path and the loader are
// looked for there. Stop On Failure keeps the default of Settings; debug 0 leaves the "&" commands
// off.
Settings settingsFor(const tests::support::TempRoots& roots, uint32_t debug = 0)
{
    Settings settings;
    settings.debug = debug;
    settings.installRoot = roots.installRoot();
    return settings;
}

QStringList items(QComboBox* combo)
{
    QStringList all;
    for (int i = 0; i < combo->count(); ++i)
        all << combo->itemText(i);
    return all;
}

// The output window's text as the console holds it: its lines, then the input line.
QString consoleText(MaintConsole& console)
{
    // Each finished line gets a newline and the input line none, so with nothing typed the text
    // ends in "\n", just as the window's does.
    QString all;
    for (const std::string& line : console.text().lines())
        all += QString::fromStdString(line) + "\n";
    return all + QString::fromStdString(console.text().input());
}

} // namespace

TEST(MaintConsoleDialogTest, StartUpWithTwoBoardsAndWithNone)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    {
        // Declared before the dialog, which holds the device by reference and so has to be
        // destroyed first.
        FakeKwxDevice fake;
        addBoards(fake, 2);
        MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots));
        dialog.show();
        WindowDriver d(&dialog);
        EXPECT_EQ(dialog.windowTitle(), "KWX(tm)/KWMR(tm) Maintenance Console");
        // With two boards there is a third entry for both together; the first board is chosen at
        // start, not All Boards.
        EXPECT_EQ(items(d.find<QComboBox>(1002)), (QStringList{"0-QL000101", "1-QL000202", "All Boards"}));
        EXPECT_EQ(d.text(1002), "0-QL000101");
        EXPECT_EQ(items(d.find<QComboBox>(1011)), (QStringList{"1", "2", "3", "4", "5", "Infinite"}));
        EXPECT_EQ(d.text(1011), "1");
        EXPECT_TRUE(d.find<QCheckBox>(1013)->isChecked());
        EXPECT_EQ(d.text(1008), QString::fromStdString(roots.installRoot() + "/bin/qlpcbase.bin"));
        EXPECT_EQ(d.text(1000), "Board 0-QL000101 Status: Running\nBoard 1-QL000202 Status: Running\n");
        // Status has the focus and is also the default button, so Enter pressed at start asks for
        // the boards' status.
        EXPECT_EQ(dialog.focusWidget(), d.find(1010));
        EXPECT_TRUE(d.find<QPushButton>(1010)->isDefault());
        const std::pair<int, const char*> buttons[] = {{1001, "Clear"}, {1009, "Save"}, {1007, "Browse"},
                                                       {1003, "Start Post"}, {1004, "Reload Board"},
                                                       {1010, "Status"}, {2, "Done"}};
        for (const auto& [id, text] : buttons)
            EXPECT_EQ(d.text(id), text) << id;
        harness.screenshot(&dialog, "two-boards");

        // The about box from the window menu.
        harness.onNextModal("About Kelmor", [](WindowDriver& about) {
            EXPECT_EQ(about.text("line1"), "KWX/KWMR Maintenance Console Ver 1.1");
            about.click(1);
        });
        // The handler above is set before the command is triggered, because the box is modal and
        // has to be closed from inside its own event loop.
        EXPECT_TRUE(d.trigger("/&About Kelmor..."));
        EXPECT_TRUE(harness.waitForModals());
    }
    {
        FakeKwxDevice fake;
        MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots));
        dialog.show();
        WindowDriver d(&dialog);
        EXPECT_EQ(items(d.find<QComboBox>(1002)), QStringList{"No Boards"});
        EXPECT_EQ(d.text(1000), "No Boards In System!\n");
        // With no board, what needs one is off: Start Post, Reload Board, Status and the firmware
        // path. Clear, Save, Browse and Done stay usable, as the next loop checks.
        for (int id : {1003, 1004, 1010, 1008})
            EXPECT_FALSE(d.enabled(id)) << id;
        for (int id : {1001, 1009, 1007, 2})
            EXPECT_TRUE(d.enabled(id)) << id;
        harness.screenshot(&dialog, "no-boards");
    }
}

TEST(MaintConsoleDialogTest, TypingGoesToTheInputLineAndEnterRunsTheCommand)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    FakeKwxDevice fake;
    addBoards(fake, 2);
    // Debug 1 switches the "&" command line on; with 0 the typed lines would be kept but nothing
    // would run.
    MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots, 1));
    dialog.show();
    WindowDriver d(&dialog);

    d.type(1000, "&wd 10 abc");
    d.key(1000, Qt::Key_Backspace);
    d.type(1000, "d");
    // A line written meanwhile stands above the input line.
    dialog.console().output("ITERATION 1");
    // The pieces add up to one command: "&wd 10 abc" loses its c and gains d and e, giving "&wd 10
    // abde". The ITERATION line written in between must neither split it nor become part of it.
    d.type(1000, "e");
    EXPECT_EQ(dialog.console().text().input(), "&wd 10 abde");
    d.key(1000, Qt::Key_Return);
    d.type(1000, "&rd 10 4");
    // The keypad's Enter ends the line just as Return does above.
    d.key(1000, Qt::Key_Enter);
    // Keys that would edit the written text do nothing.
    d.key(1000, Qt::Key_Up);
    d.key(1000, Qt::Key_Delete);
    d.key(1000, Qt::Key_X, Qt::ControlModifier);
    // Typed after Up, Delete and Ctrl+X, these letters must still land at the end of the input
    // line, so the expected text closes with a bare "rd".
    d.type(1000, "rd");
    const QString expected = "Board 0-QL000101 Status: Running\nBoard 1-QL000202 Status: Running\nITERATION 1\n"
                             "&wd 10 abde\nWrote 0xABDE to DRAM 0x00000010\n&rd 10 4\n"
                             "Read 4 bytes starting at DRAM 0x00000010\n0x00000010:0x0000ABDE\nrd";
    EXPECT_EQ(consoleText(dialog.console()), expected);
    // The window is held against the literal text as well as the console's own, so the two cannot
    // drift apart unseen: the widget changes its text step by step as lines and keys come in.
    EXPECT_EQ(d.text(1000), expected);
    harness.screenshot(&dialog, "commands");

    // Pasted text is typed line by line.
    QApplication::clipboard()->setText("&?\n&rd");
    // The input line still holds "rd", so the first pasted line ends as "rd&?". The help comes all
    // the same, since a command is read from its "&" on. The second piece has no line end and
    // stays as the input line "&rd".
    d.key(1000, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog.console().text().input(), "&rd");
    EXPECT_EQ(d.text(1000), consoleText(dialog.console()));
    EXPECT_EQ(dialog.console().text().lines().back(), "reset                - warm reset");

    // The board chosen in the list is the one a command addresses; All Boards runs nothing.
    d.choose(1002, "1-QL000202");
    // Three backspaces take away the "&rd" left by the paste, so the next command starts on an
    // empty line.
    d.key(1000, Qt::Key_Backspace);
    d.key(1000, Qt::Key_Backspace);
    d.key(1000, Qt::Key_Backspace);
    d.type(1000, "&wd 0 7");
    d.key(1000, Qt::Key_Return);
    EXPECT_EQ(fake.board(1).memory[0], 7);
    d.choose(1002, "All Boards");
    d.type(1000, "&wd 0 8");
    d.key(1000, Qt::Key_Return);
    // Board 1 keeps the 7 from before and board 0 its 0, so the 8 typed under All Boards reached
    // neither.
    EXPECT_EQ(fake.board(1).memory[0], 7);
    EXPECT_EQ(fake.board(0).memory[0], 0);

    // Clear empties the window, typed text included.
    d.type(1000, "abc");
    // The input line holds "abc" at this point, so an empty window shows that Clear drops typed
    // text along with the written lines.
    d.click(1001);
    EXPECT_EQ(d.text(1000), "");
    EXPECT_TRUE(dialog.console().text().empty());
}

TEST(MaintConsoleDialogTest, APostRunShowsStopPostUntilItEnds)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    FakeKwxDevice fake;
    addBoards(fake, 2);
    MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots));
    dialog.show();
    WindowDriver d(&dialog);

    d.choose(1011, "Infinite");
    // Blocked before the click, so the first self-test of the run is held and the dialog can be
    // looked at while it is surely running.
    fake.block("KWXIF_RunPOST");
    d.click(1003);
    EXPECT_EQ(d.text(1003), "Stop Post");
    ASSERT_TRUE(fake.waitBlocked("KWXIF_RunPOST", 1, std::chrono::seconds(10)));
    // That the worker is inside the call does not mean its ITERATION line is in the window yet;
    // the line needs the event loop, which this wait keeps turning.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("ITERATION 1"); }));
    harness.screenshot(&dialog, "running");

    // Stop: the held test is let go while the dialog waits; the run ends after it.
    QTimer::singleShot(50, [&] { fake.release("KWXIF_RunPOST"); });
    // The click comes back only when the run is over, which is why the release is put on a timer
    // beforehand. Placed after the click it would never be reached, and the wait would have
    // nothing to end it.
    d.click(1003);
    EXPECT_FALSE(dialog.console().postRunning());
    // The closing lines may still be on their way when the click returns, so the last status line
    // is waited for before button and text are checked.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).endsWith("Board 1-QL000202 Status: Running\n"); }));
    EXPECT_EQ(d.text(1003), "Start Post");
    // A stopped run must say it is complete once, not once for the stop and again for the worker's
    // end.
    EXPECT_EQ(d.text(1000).count("POST Complete."), 1);
    harness.screenshot(&dialog, "stopped");
}

TEST(MaintConsoleDialogTest, AReloadHoldsTheBoardCommandsAndDone)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    // Makes the harness start a true child process, so the script below runs and its output comes
    // in while the dialog is in use.
    harness.processes.setRunForReal(true);
    FakeKwxDevice fake;
    addBoards(fake, 1);
    // A loader that says its arguments, then waits until the test lets it end.
    const std::string go = roots.base() + "/go";
    // The loader has to stand under the install root's bin folder before the click, because that
    // is where the console looks for it.
    std::filesystem::create_directories(roots.installRoot() + "/bin");
    const std::string loader = roots.installRoot() + "/bin/qlpcload";
    // One "arg:" line per argument, so a path with a blank that was split would show as two lines.
    // The script then waits for the go file in steps of 0.05 s, at most 400 times or about 20
    // seconds, so that a failed test leaves no child behind for good. Its last word goes to the
    // error stream, to show that this too reaches the window.
    std::ofstream(loader) << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done\n"
                          << "n=0; while [ ! -e '" << go << "' ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                          << "echo done >&2\n";
    ::chmod(loader.c_str(), 0755);

    MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots));
    dialog.show();
    WindowDriver d(&dialog);
    // The field starts with the default firmware path; without clearing it the typed path would be
    // added to that.
    d.clear(1008);
    d.type(1008, "/tmp/my images/base.bin");
    d.click(1004);
    // The path is the last argument printed, so once it shows, the lines before it are there to be
    // compared as well.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("arg:/tmp/my images/base.bin"); }));
    EXPECT_TRUE(d.text(1000).contains("arg:/b\narg:QL000101\narg:/i\narg:/tmp/my images/base.bin\n"));
    // While the loader runs, the board list and Browse are held along with the board commands, and
    // so is Done.
    for (int id : {1003, 1004, 1010, 1007, 1002, 2})
        EXPECT_FALSE(d.enabled(id)) << id;
    harness.screenshot(&dialog, "reloading");
    // Escape and the close box leave the dialog up.
    d.key(1000, Qt::Key_Escape);
    dialog.close();
    // Both ways out are refused during a reload: Escape sent to the output window and a close of
    // the dialog itself.
    EXPECT_TRUE(dialog.isVisible());

    // The file's mere presence ends the script's loop; its content is not looked at.
    std::ofstream(go) << "";
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.enabled(1004); }, std::chrono::seconds(20)));
    // The loader's error line comes first and the status after it, so the board is asked again
    // only once the loader has ended.
    EXPECT_TRUE(d.text(1000).endsWith("done\nBoard 0-QL000101 Status: Running\n"));
    for (int id : {1003, 1010, 1007, 1002, 2})
        EXPECT_TRUE(d.enabled(id)) << id;
}

TEST(MaintConsoleDialogTest, SaveBrowseAndDoneKeepingStopOnFailure)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    FakeKwxDevice fake;
    addBoards(fake, 1);
    // Has no effect until Start Post is clicked near the end; it then keeps the run going while
    // Done is pressed.
    fake.block("KWXIF_RunPOST");
    MaintConsoleDialog dialog(fake, harness.services(), settingsFor(roots));
    dialog.show();
    WindowDriver d(&dialog);

    const std::string path = roots.base() + "/log.txt";
    // Scripts the answer of the file dialog, so it has to come before the click that opens it.
    harness.files.expectSave(path);
    d.click(1009);
    std::stringstream saved;
    saved << std::ifstream(path).rdbuf();
    EXPECT_EQ(saved.str(), "Board 0-QL000101 Status: Running\n");

    harness.files.expectOpen("/images/new.bin");
    d.click(1007);
    EXPECT_EQ(d.text(1008), "/images/new.bin");
    // The chosen path must reach the console's data too and not just the field, since the loader's
    // arguments are made from the data.
    EXPECT_EQ(dialog.console().data().firmwarePath, "/images/new.bin");

    // Done during a run: the dialog goes once the worker has ended.
    d.setChecked(1013, false);
    d.click(1003);
    ASSERT_TRUE(fake.waitBlocked("KWXIF_RunPOST", 1, std::chrono::seconds(10)));
    // Done waits for the worker inside the click, so the held self-test is let go by a timer set
    // beforehand, as in the Stop Post test.
    QTimer::singleShot(50, [&] { fake.release("KWXIF_RunPOST"); });
    d.click(2);
    EXPECT_FALSE(dialog.isVisible());
    // The dialog's result is the id of the Done button.
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_FALSE(dialog.console().postRunning());
    auto key = registry::Key::open(registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    // The box was unticked before Done, so 0 must have been stored. The fallback 9 is neither 0
    // nor 1, so a value that was never written fails the check instead of passing for one.
    EXPECT_EQ(key->readDword("StopOnFail").valueOr(9), 0u);
}
