// Tablon's windows in the test process, binding the real native API and detection by name,
// against the driver service with the demo's two boards (KWX 16 ports, KWMR 8; "ATT"), loaded.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/ui/testing/Harness.h"
#include "platform/ui/testing/Recording.h"
#include "samples/tablon/TablonWindows.h"
#include "samples/tablon/StoredValues.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tests/support/UiAgentProgram.h"
#include "tests/support/boot/KwxSystem.h"

namespace {

using namespace tablon;
using platform::ui::testing::GuiHarness;

// GoogleTest makes a fresh fixture object for each TEST_F, so daemon, registry roots, scripted
// answers and collected fatal texts are not carried from one test to the next. Members are
// destroyed in reverse order, so m_daemon, declared first, outlives m_system, which is built on
// its roots. Windows are locals of the tests and go before the fixture members their callbacks
// use.
class TablonE2eTest : public ::testing::Test {
protected:
    // The steps build on each other: the daemon starts first, then the system over the daemon's
    // roots gets its images, its configuration and its load. A failed ASSERT here makes GoogleTest
    // skip the test body, so the tests can take loaded boards for granted. The two steps with an
    // exit code put the tool's output into the failure message.
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start());
        m_system = std::make_unique<tests::support::KwxSystem>(m_daemon.roots());
        ASSERT_TRUE(m_system->installImages());
        const auto configured = m_system->configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto loaded = m_system->load();
        ASSERT_EQ(loaded.code, 0) << loaded.output;
    }

    // Copies the item texts in list order, so the returned lines stay as they were when the list
    // grows or is cleared later. Tests take the size before a call and use mid() afterwards to cut
    // out that call's lines. The board window must be open, since its pointer is used without a
    // check.
    QStringList results(MainWindow& window) const
    {
        QStringList lines;
        auto* list = window.boardWindow()->results();
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

    // The fatal callback captures this and appends to m_fatal, so a window made here must not
    // outlive the fixture. The log path lies under the daemon's user root; the log file test
    // builds the same path itself to look at the file.
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(
            m_harness.services(), m_values, [this](const std::string& text) { m_fatal.push_back(text); },
            m_daemon.roots().userRoot() + "/Tablon/tablon.log");
    }

    // The boards started with ql_sys_reset and channel 2 (slot 0, port 1) with ql_init_chan.
    void startChannelTwo(MainWindow& window)
    {
        // The answer is scripted before the click because the question comes up while click() is
        // still running; by the time click() returns, the board window is already expected to be
        // there. The same order holds wherever a box is expected.
        m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
        window.boardButton()->click();
        ASSERT_NE(window.boardWindow(), nullptr);
        // pickChannel takes the zero-based place in the combo box, while channelWindow and
        // CallChanApi take the channel number. Index 1 is therefore the item "Channel #2", and the
        // window asked for below is channelWindow(2).
        window.pickChannel(1);
        m_harness.messages.expect("Question", platform::ui::Answer::Yes,
                                  "Do you want a ql_init_chan done for you on chan# 2?");
        window.channelButton()->click();
        ASSERT_NE(window.channelWindow(2), nullptr);
    }

    // What qlpcsim reports of a set.
    std::string setState(const std::string& slot, const std::string& port) const
    {
        // Returns the tool's printed text and drops its exit code, so callers look for the words
        // they need in the text. For channel 2 the arguments are slot "0" and port "1".
        return tests::support::run(tests::support::program("qlpcsim"), {"set", slot, port}, m_daemon.clientOptions())
            .output;
    }

    // Slot 0 with 16 ports and slot 1 with 8 give the 24 channels the tests expect. On slot 0 the
    // channel number is the port plus one, so port 1 is channel 2.
    tests::e2e::DaemonHarness m_daemon{"board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n"};
    // Held by pointer because it can be built only in SetUp, once the daemon has started.
    std::unique_ptr<tests::support::KwxSystem> m_system;
    GuiHarness m_harness;
    // Given to the windows of tests that need nothing kept from an earlier run. The test of two
    // in-process runs gives its windows StoredValues instead, which goes to the user's registry.
    MemoryValues m_values;
    // Collects the texts the windows hand to their fatal callback. Tests print the first one when
    // loading fails, and expect the list to be empty at their end.
    std::vector<std::string> m_fatal;
};

// The text between the brackets of a result line, or nothing when the line is not there.
std::optional<std::string> bracketed(const QStringList& lines, const QString& start)
{
    // The first line that has both the start and a closing bracket wins. A line with the right
    // start but no "]" at its end is passed over.
    for (const QString& line : lines)
        if (line.startsWith(start) && line.endsWith("]")) {
            // Takes what lies between the first "[" and the final "]". For "002   .calling_id =
            // [5551234]" the line has 29 characters and the bracket is at index 20, so mid(21, 7)
            // gives "5551234".
            const qsizetype open = line.indexOf('[');
            return line.mid(open + 1, line.size() - open - 2).toStdString();
        }
    return std::nullopt;
}

// The program itself, offscreen, worked through the UI agent preloaded into it: its boxes and
// input boxes recorded (none shown) and answered from a script, one answer a line.
class TablonProgram : public tests::support::UiAgentProgram {
public:
    // The true in the braces asks for boxes to be recorded and answered from the answers list. The
    // test that wants a real message box uses UiAgentProgram directly, with false and no answers.
    TablonProgram(tests::support::SpawnOptions options, const std::vector<std::string>& answers)
        : UiAgentProgram("Tablon", std::move(options), {true, answers})
    {
    }
    // A list's item texts.
    QStringList items(const std::string& list)
    {
        // The argument is a control's name, such as cmbChanList, or a window and a control joined
        // by a slash, such as Boards/lstApiList. The tests use it for combo boxes and list boxes
        // alike.
        QStringList texts;
        for (const std::string& text : lines("items " + list, "items"))
            texts << QString::fromStdString(text);
        return texts;
    }
};

// The widget's screenshot under the running test's name.
void screenshot(tests::support::UiAgentProgram& program, const std::string& widget, const std::string& label)
{
    // An empty path means no picture is taken, and the test goes on as if this had not been
    // called. With a path, the agent must answer "ok"; a failure is noted under the label but does
    // not end the test.
    const std::string path = platform::ui::testing::screenshotPath(label);
    if (!path.empty()) {
        EXPECT_EQ(program.ask("shot " + widget + " " + path), "ok") << label;
    }
}

// Walks one session in the test process: boards started, channel 2 started, a ring detected and
// read, then everything stopped. Clicks and OK presses finish their work before they return, so
// each step's lines can be compared right after it without waiting.
TEST_F(TablonE2eTest, StartTheBoardsAChannelItsRingAndStopAgain)
{
    std::vector<std::string> fatal;
    MainWindow window(m_harness.services(), m_values,
                      [&](const std::string& text) { fatal.push_back(text); },
                      m_daemon.roots().userRoot() + "/Tablon/tablon.log");
    ASSERT_TRUE(window.loaded()) << (fatal.empty() ? "" : fatal[0]);
    window.show();
    EXPECT_EQ(window.findChild<QLabel*>("lblCardType")->text(), "KWX Integration Board");
    EXPECT_EQ(window.findChild<QLabel*>("lblIntegType")->text(), "Lucent 4 Wire Integration");
    EXPECT_EQ(window.findChild<QLabel*>("lblPhoneType")->text(), "Lucent 7434 Phone Set");
    EXPECT_EQ(window.channelCount()->text(), "0");
    EXPECT_EQ(window.channelList()->count(), 0);
    EXPECT_FALSE(window.channelList()->isEnabled());
    // The button's caption doubles as the state: "Start" while the boards are stopped and "Stop"
    // while they run. Other tests read it to tell whether a stop was refused or went through.
    EXPECT_EQ(window.boardButton()->text(), "Start");
    // The title is matched by pattern so that any three-part version number passes, while the two
    // spaces before the bracket and the rest of the wording stay fixed.
    EXPECT_TRUE(QRegularExpression("^Tablon Menu Toolbar  \\[V\\d+\\.\\d+\\.\\d+\\]$")
                    .match(window.windowTitle())
                    .hasMatch())
        << window.windowTitle().toStdString();
    m_harness.screenshot(&window, "start-up");

    m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window.boardButton()->click();
    ASSERT_NE(window.boardWindow(), nullptr);
    EXPECT_EQ(window.boardWindow()->windowTitle(), "Boards");
    EXPECT_EQ(window.boardWindow()->calls()->count(), 13);
    const QStringList reset = results(window);
    // Makes sure the first block is all there before it is compared. Only the first eight lines
    // are checked, so the list may hold more lines after the reset's block.
    ASSERT_GE(reset.size(), 8);
    // Lines of board calls start with "---", while lines of a channel's calls start with its
    // number in three digits, such as "002" for channel 2. The later comparisons rely on that
    // prefix to tell the two apart.
    EXPECT_EQ(reset.mid(0, 8), (QStringList{"---Function start-----------------------------",
                                            "---Function Result: SUCCESS!!!",
                                            "---Function Call = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)",
                                            "---   Retval     = [ 101] - QL_OK", "---   FileDesc   = [ 0]",
                                            "---   TotalChans = [ 24]", "---",
                                            "---Function end-------------------------------"}));
    EXPECT_EQ(window.channelCount()->text(), "24");
    ASSERT_EQ(window.channelList()->count(), 24);
    // Index i holds channel i + 1: index 0 reads "Channel #1" and index 23 reads "Channel #24".
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(window.channelList()->itemText(i), QString("Channel #%1").arg(i + 1));
    EXPECT_EQ(window.boardButton()->text(), "Stop");
    m_harness.screenshot(window.boardWindow(), "boards");

    window.pickChannel(1);
    m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_init_chan done for you on chan# 2?");
    // Taken before the click, so that mid(beforeInit) below leaves out the reset's lines and the
    // block of ql_init_chan can be compared as a whole.
    const qsizetype beforeInit = results(window).size();
    window.channelButton()->click();
    ASSERT_NE(window.channelWindow(2), nullptr);
    EXPECT_EQ(window.channelWindow(2)->windowTitle(), "Channel # 2");
    EXPECT_EQ(window.channelWindow(2)->calls()->count(), 30); // family 3
    const QStringList init = results(window).mid(beforeInit);
    EXPECT_EQ(init, (QStringList{"002Function start-----------------------------", "002Function Result: SUCCESS!!!",
                                 "002Function Call = RetVal = ql_init_chan(Chan)", "002   Retval     = [ 101] - QL_OK",
                                 "002   Chan       = [ 2]", "002",
                                 "002Function end-------------------------------"}))
        << init.join("\n").toStdString();
    for (const QString& line : init)
        EXPECT_TRUE(line.startsWith("002")) << line.toStdString();
    EXPECT_EQ(window.channelButton()->text(), "Stop");
    m_harness.screenshot(window.channelWindow(2), "channel-window");

    // The detection mask with the ring passed, then the ring and the event.
    window.channels()->CallChanApi("ql_set_detect_mask", 2);
    // The dialog is fetched by the name of the API function it belongs to. CallChanApi returns
    // while the dialog is still open, which lets the test tick boxes and press OK itself.
    ParameterDialog* mask = window.dialog("ql_set_detect_mask");
    ASSERT_NE(mask, nullptr);
    // One ticked box gives the mask [1] in the result line below. A second tick would change that
    // number.
    mask->findChild<QCheckBox*>("QL_ENBL_RING")->click();
    m_harness.screenshot(mask, "detect-mask");
    mask->pressOk();
    EXPECT_TRUE(results(window).contains("002   DetectionMask = [1] -  1"));
    // The order matters: the mask with the ring enabled is already set, and the ring comes before
    // ql_get_event, so the event is waiting when the call reads the queue. Slot 0 and port 1 are
    // channel 2, the channel whose mask was set.
    ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "1", "--from", "5551234"}), 0);
    window.channels()->CallChanApi("ql_get_event", 2);
    ASSERT_NE(window.dialog("ql_get_event"), nullptr);
    auto* timeout = window.dialog("ql_get_event")->findChild<QLineEdit*>("txtTimeout");
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->text(), "1000");
    const qsizetype beforeEvent = results(window).size();
    window.dialog("ql_get_event")->pressOk();
    // The ring's pair, then the pair the empty queue leaves and the block's end.
    const QStringList event = results(window).mid(beforeEvent);
    // The block's Retval is QL_QUEUE_EMPTY although a ring was read, and there is no "Function
    // Result" line as in the reset and init blocks. The whole block is compared, so a second
    // queued event or a missing closing pair would fail the test.
    EXPECT_EQ(event, (QStringList{"002Function start-----------------------------",
                                  "002Function Call = RetVal = ql_get_event(Chan,EventCode, EventData, Timeout)",
                                  "002   Retval     = [ 128] - QL_QUEUE_EMPTY",
                                  "002   EventCode  = [ 28] - QL_RING_DETECTED", "002   EventData  = [ 0]",
                                  "002   EventCode  = [ 0] - EMPTY...", "002   EventData  = [ 0]", "002",
                                  "002Function end-------------------------------"}))
        << event.join("\n").toStdString();

    // Stop is refused while the channel runs; then the channel and the boards stop.
    m_harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                              "You can not close the board untill all channles are closed!");
    // Board button, channel button, board button again: the first click meets the scripted
    // refusal, the second stops the channel, and the third then goes through with no box scripted
    // for it.
    window.boardButton()->click();
    window.channelButton()->click();
    window.boardButton()->click();
    EXPECT_EQ(window.boardButton()->text(), "Start");
    EXPECT_EQ(window.channelCount()->text(), "0");
    EXPECT_TRUE(fatal.empty());
}

TEST_F(TablonE2eTest, CallerIdThroughTheKeypadThenOffHookAndTheDisplayRows)
{
    // Registers libTastel.so under the daemon's client options before the window is made. This is
    // the only test that does so, and also the only one that opens the keypad from a dialog.
    const auto registered = tests::support::run(tests::support::program("regsvr"),
                                                 {tests::support::libraryPath("libTastel.so")}, m_daemon.clientOptions());
    ASSERT_EQ(registered.code, 0) << registered.output;
    auto window = makeWindow();
    ASSERT_TRUE(window->loaded()) << (m_fatal.empty() ? "" : m_fatal[0]);
    window->show();
    startChannelTwo(*window);
    // Puts the caller's number on channel 2's set before ql_get_cpid is called. The .calling_id
    // line checked below must show this same 5551234.
    ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "1", "--from", "5551234"}), 0);

    // ql_get_cpid: "..." opens the 7434, its first appearance key fills the label, OK waits for the set's close.
    window->channels()->CallChanApi("ql_get_cpid", 2);
    ParameterDialog* cpid = window->dialog("ql_get_cpid");
    ASSERT_NE(cpid, nullptr);
    ASSERT_TRUE(cpid->keypadButton()->isEnabled());
    // The set's window is reached through no accessor here, so it is found by difference: the
    // top-level widgets are noted before the click, and afterwards the visible one that was not
    // among them is taken.
    const auto before = QApplication::topLevelWidgets();
    const std::set<QWidget*> earlier(before.begin(), before.end());
    cpid->keypadButton()->click();
    ASSERT_TRUE(cpid->keypadOpen());
    QWidget* set = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !earlier.count(w))
            set = w;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->windowTitle(), "Lucent 7434");
    auto* app0 = set->findChild<QPushButton*>("cmdAppkey(0)");
    ASSERT_NE(app0, nullptr);
    app0->click();
    // The label shows the key's index with a space in front, so appearance key 0 gives " 0".
    EXPECT_EQ(cpid->findChild<QLabel*>("lblAppearance")->text(), " 0");
    m_harness.screenshot(set, "cpid-set-window");
    // The first OK is pressed while the keypad is open and must leave the dialog in place.
    // Comparing the pointer shows that it is still the same dialog and not a new one.
    cpid->pressOk();
    ASSERT_EQ(window->dialog("ql_get_cpid"), cpid) << "OK went through with the set's window open";
    set->close();
    // Qt holds back deferred deletes until control returns to an event loop, and the test body
    // runs none. Sending them by hand lets the closed set go now, so that keypadOpen() can be
    // checked on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(cpid->keypadOpen());
    // This OK goes through and dialog() returns null afterwards, so cpid must not be used past
    // this point.
    cpid->pressOk();
    EXPECT_EQ(window->dialog("ql_get_cpid"), nullptr);
    const std::string ringing = setState("0", "1");
    const QStringList afterCpid = results(*window);
    EXPECT_EQ(bracketed(afterCpid, "002   .calling_id = ["), "5551234") << afterCpid.join("\n").toStdString();
    // The search text is eight characters long with its quote, so called + 8 is the first
    // character of the number and calledEnd is the closing quote. With called at 30 and the
    // closing quote at 42, substr(38, 4) takes the four characters between the quotes.
    const size_t called = ringing.find("called \"");
    ASSERT_NE(called, std::string::npos) << ringing;
    const size_t calledEnd = ringing.find('"', called + 8);
    EXPECT_EQ(bracketed(afterCpid, "002   .called_id  = ["), ringing.substr(called + 8, calledEnd - called - 8))
        << ringing;

    // ql_set_line_state OFF_HOOK takes the set off hook.
    EXPECT_NE(setState("0", "1").find(" on-hook "), std::string::npos);
    // Empties the result list first, because ql_init_chan has already left an identical "Retval =
    // [ 101] - QL_OK" line for channel 2. Without this the contains() check below would pass even
    // if ql_set_line_state had written nothing.
    window->boardWindow()->findChild<QAction*>("ClearEvents")->trigger();
    window->channels()->CallChanApi("ql_set_line_state", 2);
    ParameterDialog* line = window->dialog("ql_set_line_state");
    ASSERT_NE(line, nullptr);
    line->findChild<QRadioButton*>("OFF_HOOK")->click();
    m_harness.screenshot(line, "set-line-state");
    line->pressOk();
    EXPECT_TRUE(results(*window).contains("002   Retval     = [ 101] - QL_OK")) << results(*window).join("\n").toStdString();
    // The set was seen on-hook before the call, so finding off-hook now shows that the call
    // changed it and that it was not so from the start.
    const std::string offHook = setState("0", "1");
    EXPECT_NE(offHook.find(" off-hook "), std::string::npos) << offHook;

    // ql_get_display_ex: its whole block. The set's cursor and rows as qlpcsim shows them, each
    // row cut to the 7434's 40 columns; the record's rows past the set's own are zero bytes, kept;
    // the last character is the one the set wrote last, just before its cursor.
    window->boardWindow()->findChild<QAction*>("ClearEvents")->trigger();
    // The list must be empty here because the comparison at the end of the test takes the whole
    // list, not a slice of it.
    EXPECT_EQ(window->boardWindow()->results()->count(), 0);
    window->channels()->CallChanApi("ql_get_display_ex", 2);
    ASSERT_NE(window->dialog("ql_get_display_ex"), nullptr);
    window->dialog("ql_get_display_ex")->pressOk();
    const std::string shown = setState("0", "1");
    m_harness.screenshot(window->boardWindow(), "display-ex");
    std::vector<std::string> setRows;
    unsigned cursorRow = 0, cursorColumn = 0;
    std::istringstream lines(shown);
    // Picks two kinds of lines out of the tool's text and ignores the others. Display rows are
    // kept in the order printed, so a row's place in setRows is its row number.
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind("display ", 0) == 0) {
            // Takes the text between the first quote and the line's last character, which is the
            // closing quote. In a line of 14 characters with the first quote at index 10,
            // substr(11, 2) gives the two characters inside. Spaces within the quotes are kept.
            const size_t quote = text.find('"');
            setRows.push_back(text.substr(quote + 1, text.size() - quote - 2));
        }
        // Skips the seven characters of "cursor " and reads the row, then the column. Both stay 0
        // if no such line comes, and the check on the column then ends the test.
        if (text.rfind("cursor ", 0) == 0)
            std::istringstream(text.substr(7)) >> cursorRow >> cursorColumn;
    }
    ASSERT_FALSE(setRows.empty()) << shown;
    ASSERT_LT(cursorRow, setRows.size()) << shown;
    ASSERT_GT(cursorColumn, 0u) << shown; // the caller's number was written
    // The cursor stands one column past the last character written, hence the minus one. The
    // checks above are needed first: the row must be one that was read, and a column of 0 would
    // wrap round to a huge index because the type is unsigned.
    const char last = setRows[cursorRow][cursorColumn - 1];
    QStringList expected{"002Function start-----------------------------", "002Function Result: SUCCESS!!!",
                         "002Function Call = RetVal = ql_get_display_ex(Chan, Page, DisplayInfo)",
                         "002   Retval     = [ 101] - QL_OK", "002   Chan       = [ 2]", "002   page       = [ 0]",
                         "002   DisplayData members", QString("002   .cur_col        = [%1]").arg(cursorColumn),
                         QString("002   .cur_row        = [%1]").arg(cursorRow),
                         QString("002   .last_disp_char = [%1]").arg(QChar(last))};
    // Four rows are expected whatever the set itself has. Each starts as 40 zero bytes and is
    // overwritten from the left by at most 40 characters, so its length stays 40. A set row of 24
    // characters leaves 16 zero bytes behind it.
    for (size_t row = 0; row < 4; ++row) {
        std::string text(40, '\0');
        if (row < setRows.size())
            text.replace(0, std::min<size_t>(40, setRows[row].size()), setRows[row].substr(0, 40));
        // The length 40 is passed on purpose: without it fromLatin1 would stop at the first zero
        // byte, and the padding that the result line keeps would be lost from the expected text.
        expected << QString("002   .display( %1)    = [").arg(row) + QString::fromLatin1(text.data(), 40) + "]";
    }
    expected << "002" << "002Function end-------------------------------";
    EXPECT_EQ(results(*window), expected) << shown;
    EXPECT_TRUE(m_fatal.empty());
}

// The refusals on the demo's boards: Stop and the close while the channel runs, then Stop while
// either of two board dialogs is open; everything closed, Stop and the close go through.
TEST_F(TablonE2eTest, StopAndTheCloseWaitForTheChannelAndForEveryBoardDialog)
{
    auto window = makeWindow();
    ASSERT_TRUE(window->loaded());
    window->show();
    startChannelTwo(*window);
    m_harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                              "You can not close the board untill all channles are closed!");
    // With channel 2 running, the board button gives the channel refusal. The close of the main
    // window gives a different text, so each expectation is scripted just before the step that
    // brings it up.
    window->boardButton()->click();
    m_harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                              "You can not end the program untill all the channels and boards are stopped!");
    window->close();
    EXPECT_TRUE(window->isVisible());

    // Stopping the channel asks nothing and removes its window. From here on, the open board
    // dialogs are all that can hold up the stop.
    window->channelButton()->click();
    EXPECT_EQ(window->channelWindow(2), nullptr);
    // Board functions take just a name, with no channel. Both dialogs are open at the same time,
    // which the next two checks confirm.
    window->board()->CallBoardApi("ql_get_ver_info");
    window->board()->CallBoardApi("ql_get_err_str");
    ASSERT_NE(window->dialog("ql_get_ver_info"), nullptr);
    ASSERT_NE(window->dialog("ql_get_err_str"), nullptr);
    // OK runs the call and closes this dialog, leaving ql_get_err_str as the one still open. The
    // refusal that follows therefore shows that a single dialog left open is enough to keep the
    // boards running.
    window->dialog("ql_get_ver_info")->pressOk();
    EXPECT_TRUE(results(*window).contains("---Function Result: SUCCESS!!!"));
    m_harness.messages.expect("Tablon", platform::ui::Answer::Ok, "Board has open winidows!");
    window->boardButton()->click();
    EXPECT_EQ(window->boardButton()->text(), "Stop");
    m_harness.screenshot(window.get(), "stop-refused-board-dialog-open");
    window->dialog("ql_get_err_str")->close();
    EXPECT_EQ(window->dialog("ql_get_err_str"), nullptr);
    // With the last dialog closed the same click goes through: the caption returns to "Start", the
    // count to "0" and the channel list is emptied. The main window's close then needs no scripted
    // box.
    window->boardButton()->click();
    EXPECT_EQ(window->boardButton()->text(), "Start");
    EXPECT_EQ(window->channelCount()->text(), "0");
    EXPECT_EQ(window->channelList()->count(), 0);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(m_fatal.empty());
}

// Two runs over the user's registry: the first remembers a dial string for channels 5 and 6, a
// detection mask in the Channel scope for channel 5 and the windows' places; the second shows them.
TEST_F(TablonE2eTest, ASecondRunShowsTheRememberedValuesAndTheWindowsPlaces)
{
    const std::string settingsKey = "HKCU\\Software\\Program Settings\\Tablon\\Settings";
    // The two rectangles differ in all four numbers, so places stored under the wrong window or
    // read back in the wrong order would show up in the second run.
    const QRect boardPlace(150, 120, 600, 450);
    const QRect channelPlace(300, 60, 240, 330);
    // Carries the name of the ticked box from the first run to the second. The first run picks the
    // box by its position in the frame, and the second must look for exactly that one.
    std::string tickedBox;
    // Answers No to the reset, so the program asks for the number of channels instead. The caller
    // must script that input box beforehand. The second run does not use this helper: it answers
    // Yes and is asked for no number.
    auto startBoards = [&](MainWindow& window) {
        m_harness.messages.expect("Question", platform::ui::Answer::No, "Do you want a ql_sys_reset done for you?");
        window.boardButton()->click();
        ASSERT_NE(window.boardWindow(), nullptr);
    };
    // Opens the ql_dial dialog for the channel and returns its edit box, or null when there is no
    // dialog, which callers check. It works for channel 6 as well, although only channel 5 is
    // started in this test.
    auto dial = [&](MainWindow& window, uint32_t channel) -> QLineEdit* {
        window.channels()->CallChanApi("ql_dial", channel);
        ParameterDialog* dialog = window.dialog("ql_dial");
        return dialog ? dialog->findChild<QLineEdit*>("txtDialString") : nullptr;
    };
    // Index 4 is channel 5. The channel has to be stopped before the boards, since the board
    // button is refused while a channel runs.
    auto stopAll = [&](MainWindow& window) {
        window.pickChannel(4);
        window.channelButton()->click();
        window.boardButton()->click();
        EXPECT_EQ(window.boardButton()->text(), "Start");
    };
    {
        // This run lives in its own block: the window goes first and the values object after it,
        // before the second run begins. The second run makes a new StoredValues, so what it shows
        // has to come from the store and not from objects of the first run.
        StoredValues values(kProgramTitle);
        m_harness.input.expect("24", "How many channels do you have installed?");
        MainWindow window(m_harness.services(), values,
                          [this](const std::string& text) { m_fatal.push_back(text); },
                          m_daemon.roots().userRoot() + "/Tablon/tablon.log");
        ASSERT_TRUE(window.loaded());
        window.show();
        startBoards(window);
        window.pickChannel(4);
        m_harness.messages.expect("Question", platform::ui::Answer::No,
                                  "Do you want a ql_init_chan done for you on chan# 5?");
        window.channelButton()->click();
        ASSERT_NE(window.channelWindow(5), nullptr);
        // Both windows are placed while they are open. stopAll closes them later, and the second
        // run must open them at these places.
        window.channelWindow(5)->setGeometry(channelPlace);
        window.boardWindow()->setGeometry(boardPlace);
        for (const auto& [channel, digits] : {std::pair<uint32_t, QString>{5, "5550105"}, {6, "5550106"}}) {
            QLineEdit* edit = dial(window, channel);
            ASSERT_NE(edit, nullptr);
            edit->setText(digits);
            // QLineEdit's setText does not emit textEdited; Qt keeps that signal for changes made
            // by the user. Emitting it by hand makes the change count as typing for whatever
            // listens to that signal.
            Q_EMIT edit->textEdited(digits);
            window.dialog("ql_dial")->pressOk();
        }
        window.channels()->CallChanApi("ql_set_detect_mask", 5);
        ParameterDialog* mask = window.dialog("ql_set_detect_mask");
        ASSERT_NE(mask, nullptr);
        mask->findChild<QRadioButton*>("optEventScope1")->click();
        // Takes the first check box that findChildren gives for the frame "F(1)", without fixing
        // its name in the test. The empty check must come before boxes[0] is used.
        auto boxes = mask->findChild<QGroupBox*>("F(1)")->findChildren<QCheckBox*>();
        ASSERT_FALSE(boxes.empty());
        boxes[0]->click();
        tickedBox = boxes[0]->objectName().toStdString();
        mask->pressOk();
        stopAll(window);
    }

    // What the first run left under the user's key, as qlpcreg reads it.
    StoredValues values(kProgramTitle);
    // qlpcreg runs as a process of its own, so finding the values in its output shows that they
    // have left the test process and reached the registry.
    const auto shown = tests::support::run(tests::support::program("qlpcreg"), {"query", settingsKey},
                                           m_daemon.clientOptions());
    ASSERT_EQ(shown.code, 0) << shown.output;
    // For each name the stored value is read through StoredValues, and then both the name and that
    // value are looked for in the tool's output. This ties the two ways of reading the key to each
    // other without writing the stored numbers into this test.
    for (const char* name : {"BoardLeft", "BoardTop", "BoardWidth", "BoardHeight", "Channel # 5Left"}) {
        const std::string stored = values.read("Settings", name, "");
        EXPECT_FALSE(stored.empty()) << name;
        EXPECT_NE(shown.output.find(name), std::string::npos) << name << "\n" << shown.output;
        EXPECT_NE(shown.output.find(stored), std::string::npos) << name << "\n" << shown.output;
    }

    // The second run.
    MainWindow window(m_harness.services(), values, [this](const std::string& text) { m_fatal.push_back(text); },
                      m_daemon.roots().userRoot() + "/Tablon/tablon.log");
    ASSERT_TRUE(window.loaded());
    window.show();
    // This time the answer is Yes, so ql_sys_reset supplies the number of channels and no input
    // box is scripted.
    m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window.boardButton()->click();
    ASSERT_NE(window.boardWindow(), nullptr);
    EXPECT_EQ(window.boardWindow()->geometry(), boardPlace);
    window.pickChannel(4);
    m_harness.messages.expect("Question", platform::ui::Answer::No, "Do you want a ql_init_chan done for you on chan# 5?");
    window.channelButton()->click();
    ASSERT_NE(window.channelWindow(5), nullptr);
    EXPECT_EQ(window.channelWindow(5)->geometry(), channelPlace);
    QLineEdit* edit = dial(window, 5);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "5550105");
    // Cancel closes the dialog and leaves the remembered text alone. The edit pointer belongs to
    // that dialog, so it is fetched anew for channel 6 below. Different digits for the two
    // channels show that the values are kept per channel.
    window.dialog("ql_dial")->pressCancel();
    edit = dial(window, 6);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "5550106");
    window.dialog("ql_dial")->pressCancel();
    window.channels()->CallChanApi("ql_set_detect_mask", 5);
    ParameterDialog* mask = window.dialog("ql_set_detect_mask");
    ASSERT_NE(mask, nullptr);
    m_harness.screenshot(mask, "detect-mask-remembered");
    EXPECT_TRUE(mask->findChild<QRadioButton*>("optEventScope1")->isChecked());
    auto* box = mask->findChild<QGroupBox*>("F(1)")->findChild<QCheckBox*>(QString::fromStdString(tickedBox));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    mask->pressCancel();
    stopAll(window);
    EXPECT_TRUE(m_fatal.empty());
}

// "Log to a file" on the demo's boards: switched on, the old file goes and every later line of the
// list is written with CR LF; switched off, the file stays and grows no more; clearing the list
// leaves the file alone.
TEST_F(TablonE2eTest, TheLogFileHoldsTheListsLinesWhileLoggingIsOn)
{
    const std::string logFile = m_daemon.roots().userRoot() + "/Tablon/tablon.log";
    // An output stream creates a file but not its folders, so the folder is made first. The file
    // then gets an old line, whose removal can be seen once logging is switched on.
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path());
    std::ofstream(logFile) << "an earlier run\r\n";
    auto window = makeWindow();
    ASSERT_TRUE(window->loaded());
    window->show();
    startChannelTwo(*window);
    // Adds a block of lines to the result list on demand. No ring is needed for this: with an
    // empty queue the call still writes its lines, and the test only needs the list to grow.
    auto getEvent = [&] {
        window->channels()->CallChanApi("ql_get_event", 2);
        ASSERT_NE(window->dialog("ql_get_event"), nullptr);
        window->dialog("ql_get_event")->pressOk();
    };
    // Reads the file afresh at each call, in binary mode, so that CR LF is compared exactly as
    // stored and not translated on the way in.
    auto file = [&] {
        std::ifstream in(logFile, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };

    // Marks where logging begins. Lines already in the list at this point, such as those of the
    // reset and the channel's start, must not appear in the file.
    const int before = window->boardWindow()->results()->count();
    QAction* log = window->boardWindow()->logAction();
    EXPECT_EQ(log->toolTip().toStdString(), logFile);
    log->trigger();
    ASSERT_TRUE(log->isChecked());
    // Switching on removes the old file but does not yet make a new one; the file appears with the
    // first line logged after that.
    EXPECT_FALSE(std::filesystem::exists(logFile));
    m_harness.screenshot(window->boardWindow(), "logging");
    getEvent();
    const QStringList lines = results(*window);
    ASSERT_GT(lines.size(), before);
    std::string expected;
    // Builds the expected file from the list itself, starting at the first line after switching
    // on. Two lines "a" and "b" would give "a\r\nb\r\n", with the line end after the last one too.
    for (qsizetype i = before; i < lines.size(); ++i)
        expected += lines[i].toStdString() + "\r\n";
    EXPECT_EQ(file(), expected);

    log->trigger();
    ASSERT_FALSE(log->isChecked());
    getEvent();
    EXPECT_GT(results(*window).size(), lines.size());
    // The list has grown by a second block while the file is byte for byte the same, which shows
    // that switching off stops the writing and does not remove the file.
    EXPECT_EQ(file(), expected);
    window->boardWindow()->findChild<QAction*>("ClearEvents")->trigger();
    EXPECT_EQ(window->boardWindow()->results()->count(), 0);
    EXPECT_EQ(file(), expected);
    EXPECT_TRUE(m_fatal.empty());
}

// The program itself with the detection library missing from its library folder: the box with the
// loader's text, exit 1, nothing else shown.
TEST(TablonProgramTest, WithoutTheDetectionLibraryItShowsTheLoadersTextAndEnds)
{
    namespace support = ::tests::support;
    support::TempRoots roots;
    const std::filesystem::path folder = roots.userRoot() + "/libs";
    std::filesystem::create_directories(folder);
    // The folder gets a link to the native API library and nothing else. With QLPC_LIB_DIR
    // pointing here, the detection library is the one that cannot be found, so the failure can be
    // put down to it alone.
    std::filesystem::create_symlink(support::libraryPath("libqlpcapi.so"), folder / "libqlpcapi.so");
    const std::string boxes = roots.userRoot() + "/boxes";
    support::SpawnOptions options;
    options.environment = roots.environment();
    options.environment["QLPC_LIB_DIR"] = folder.string();
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    // With this set, the program writes its boxes to the named file, one a line with tabs between
    // the fields, and does not wait for anyone to answer. That is why run() can simply wait for
    // the program to end.
    options.environment["QLPC_UI_RECORD"] = boxes;
    const auto ran = support::run(support::program("Tablon"), {}, options);
    EXPECT_EQ(ran.code, 1) << ran.output;

    std::ifstream in(boxes);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Exactly one line means exactly one box. The check also guards the use of lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << ran.output;
    // The title is the part before the first tab and the message is the part after the last one,
    // so whatever stands between them does not matter here.
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "Tablon");
    const std::string text = lines[0].substr(lines[0].rfind('\t') + 1);
    const std::string start = "Cannot load qlinqldetect.dll: ";
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // agent tests use the same form to check how an answer begins.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    // The loader's own text after the library's name, naming the file it looked for.
    std::string lower = text.substr(start.size());
    // Lower-casing makes the search ignore how the file name is capitalised in the message. The
    // lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.find("libqlinqldetect.so"), std::string::npos) << text;
}

// The same run with the program's own box, run modally as a person sees it: while it is up it is
// the only window shown (the main window is made but never shown); at its close the program ends
// with 1, its loop never run, so no window ever comes.
TEST(TablonProgramTest, WithoutTheDetectionLibraryTheBoxIsTheOnlyWindowAndItsCloseEndsTheProgram)
{
    namespace support = ::tests::support;
    support::TempRoots roots;
    const std::filesystem::path folder = roots.userRoot() + "/libs";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(support::libraryPath("libqlpcapi.so"), folder / "libqlpcapi.so");
    support::SpawnOptions options;
    options.environment = roots.environment();
    options.environment["QLPC_LIB_DIR"] = folder.string();
    // The false turns recording off and there are no scripted answers, so the box is a real one
    // that stays up until something closes it.
    support::UiAgentProgram tablon("Tablon", options, {false, std::nullopt});
    ASSERT_GT(tablon.process().pid(), 0);

    // The agent starts inside the box's loop, the first the program runs.
    std::vector<std::string> windows;
    // Waits for either a window or the end of the program. Without the second condition, a program
    // that ended early would use up the full 30 seconds; with it, the comparison below fails at
    // once and prints the program's output.
    ASSERT_TRUE(support::waitUntil([&] {
        windows = tablon.lines("windows", "windows");
        return !windows.empty() || !tablon.process().running();
    }, std::chrono::seconds(30))) << tablon.process().output();
    EXPECT_EQ(windows, std::vector<std::string>{"QMessageBox - Tablon"}) << tablon.process().output();
    // Asks the active window, which is the box, for its label; qt_msgbox_label is the object name
    // Qt gives to a message box's text. The agent puts "text " before its answer, so the expected
    // start carries that word too.
    const std::string text = tablon.ask("text @active/qt_msgbox_label");
    const std::string start = "text Cannot load qlinqldetect.dll: ";
    ASSERT_EQ(text.rfind(start, 0), 0u) << text;
    std::string lower = text.substr(start.size());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.find("libqlinqldetect.so"), std::string::npos) << text;
    screenshot(tablon, "@active", "detection-library-missing");

    ASSERT_EQ(tablon.ask("close"), "ok");
    // The wait is bounded and gives no value when the time runs out. The code is therefore checked
    // for presence before it is read, so a program that hangs fails the test and does not block
    // it.
    const std::optional<int> code = tablon.process().wait(std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value()) << tablon.process().output();
    EXPECT_EQ(*code, 1) << tablon.process().output();
    EXPECT_EQ(tablon.recorded(), ""); // nothing recorded: the box was the real one
}

// The program itself on the demo's boards: Stop and the close refused while channel 2 runs and
// while either of two board dialogs is open; then everything stopped, the close ends the
// program with 0. Its boxes, in order, are the questions and the three refusals.
TEST_F(TablonE2eTest, TheProgramStopsOnlyWhenEverythingIsClosedAndThenEndsAtItsClose)
{
    using platform::ui::Answer::Ok;
    using platform::ui::Answer::Yes;
    // The answers are used up in the order the boxes appear: Yes to the reset, Yes to
    // ql_init_chan, then Ok to each of the three refusals. A step that brought up another box
    // would shift the answers after it, so script and steps have to be changed together.
    TablonProgram tablon(m_daemon.clientOptions(), {std::to_string(Yes), std::to_string(Yes), std::to_string(Ok),
                                                    std::to_string(Ok), std::to_string(Ok)});
    ASSERT_GT(tablon.process().pid(), 0);
    ASSERT_EQ(tablon.ask("text cmdBoardState"), "text Start") << tablon.process().output();
    ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok");
    ASSERT_EQ(tablon.ask("text lblNumDetectedChans"), "text 24") << tablon.process().output();
    ASSERT_EQ(tablon.ask("pick cmbChanList Channel #2"), "ok");
    ASSERT_EQ(tablon.ask("click cmdChanState"), "ok");
    ASSERT_EQ(tablon.ask("text cmdChanState"), "text Stop");
    // The answer tells whether a window is there: "error no text" means the control was found but
    // has no text to give, while "error no control" means there is no such control. The path is in
    // quotes because the window's name contains spaces.
    ASSERT_EQ(tablon.ask("text \"Channel # 2/lstApiList\""), "error no text"); // the channel's window is open

    // Stop, then the main window's close, while the channel runs: both refused.
    ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok");
    EXPECT_EQ(tablon.ask("text cmdBoardState"), "text Stop");
    // The agent's "ok" says that the close was delivered, not that the window closed. The question
    // on the next line is what shows that the main window is still there.
    ASSERT_EQ(tablon.ask("close frmMain"), "ok");
    EXPECT_EQ(tablon.ask("text cmdBoardState"), "text Stop"); // the main window is still shown
    screenshot(tablon, "frmMain", "close-refused-channel-open");
    // The user's close of the board window and of the channel's: refused without a box.
    ASSERT_EQ(tablon.ask("close Boards"), "ok");
    ASSERT_EQ(tablon.ask("close \"Channel # 2\""), "ok");
    const std::vector<std::string> windows = tablon.lines("windows", "windows");
    // The count rules out any further window, and the two lines are then looked for wherever they
    // stand, so the order in which the agent lists the windows does not matter.
    EXPECT_EQ(windows.size(), 3u); // the main window, the board window and the channel's
    for (const char* window : {"tablon::BoardWindow Boards Boards", "tablon::ChannelWindow Channel # 2 Channel # 2"})
        EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end()) << window;
    EXPECT_EQ(tablon.ask("text \"Channel # 2/lstApiList\""), "error no text"); // still shown
    EXPECT_EQ(tablon.items("Boards/lstApiList").size(), 13);

    // The channel stopped and two board dialogs open: OK on one, Stop still refused.
    ASSERT_EQ(tablon.ask("click cmdChanState"), "ok");
    EXPECT_EQ(tablon.ask("text cmdChanState"), "text Start");
    // More text follows these words in the answer, so only its beginning is compared.
    EXPECT_EQ(tablon.ask("text \"Channel # 2/lstApiList\"").rfind("error no control", 0), 0u);
    // Picking an entry in the API list opens that function's dialog. The agent finds the dialogs
    // by their form names, such as frmQlGetVerInfo, and not by the function's name as the tests in
    // this process do.
    ASSERT_EQ(tablon.ask("pick Boards/lstApiList ql_get_ver_info"), "ok");
    ASSERT_EQ(tablon.ask("pick Boards/lstApiList ql_get_err_str"), "ok");
    ASSERT_EQ(tablon.ask("click frmQlGetVerInfo/cmdOk"), "ok");
    const QStringList results = tablon.items("Boards/lstApiResults");
    EXPECT_TRUE(results.contains("---Function Result: SUCCESS!!!")) << results.join("\n").toStdString();
    EXPECT_EQ(tablon.ask("text frmQlGetVerInfo/cmdOk").rfind("error no control", 0), 0u); // that one is closed
    ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok");
    EXPECT_EQ(tablon.ask("text cmdBoardState"), "text Stop");
    screenshot(tablon, "frmMain", "stop-refused-board-dialog-open");

    // The other dialog closed by its close box: Stop goes through, the close ends the program.
    ASSERT_EQ(tablon.ask("close frmQlGetErrStr"), "ok");
    EXPECT_EQ(tablon.ask("text frmQlGetErrStr/cmdOk").rfind("error no control", 0), 0u);
    ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok");
    EXPECT_EQ(tablon.ask("text cmdBoardState"), "text Start");
    EXPECT_EQ(tablon.ask("text lblNumDetectedChans"), "text 0");
    EXPECT_EQ(tablon.items("cmbChanList"), QStringList());
    EXPECT_EQ(tablon.ask("text Boards/lstApiResults").rfind("error no control", 0), 0u); // the board window is gone
    screenshot(tablon, "frmMain", "stopped");
    // This close goes through because channel, dialogs and boards are all closed, and it is what
    // ends the program. No agent question may follow it; what remains is the exit code and the
    // recorded boxes.
    ASSERT_EQ(tablon.ask("close frmMain"), "ok");
    const std::optional<int> code = tablon.process().wait(std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value()) << tablon.process().output();
    EXPECT_EQ(*code, 0) << tablon.process().output();
    // The whole sequence is compared, so the refused closes of the board window and of the
    // channel's window are also shown to have brought up no box. The texts must match letter for
    // letter, spelling included.
    EXPECT_EQ(tablon.boxes(), (std::vector<std::string>{
                                  "Question: Do you want a ql_sys_reset done for you?",
                                  "Question: Do you want a ql_init_chan done for you on chan# 2?",
                                  "Tablon: You can not close the board untill all channles are closed!",
                                  "Tablon: You can not end the program untill all the channels and boards are stopped!",
                                  "Tablon: Board has open winidows!",
                              }));
}

// Two runs of the program over the user's registry: the first remembers a dial string for
// channels 5 and 6, a detection mask in the Channel scope for channel 5 and the board's and
// channel 5's windows' places, and ends; qlpcreg shows them under the user's key; the second run
// shows each of them again.
TEST_F(TablonE2eTest, ASecondRunOfTheProgramShowsTheRememberedValuesAndTheWindowsPlaces)
{
    using platform::ui::Answer::No;
    using platform::ui::Answer::Yes;
    const std::string maskBox = "frmQlSetDetectMask/F(1)/QL_ENBL_DISP_STABLE_CLEAR";
    // Picks the channel by the item's text, so the number passed is the channel number itself and
    // not an index. Each call brings up the ql_init_chan question and so uses up one scripted
    // answer.
    auto startChannel = [](TablonProgram& tablon, int channel) {
        ASSERT_EQ(tablon.ask("pick cmbChanList Channel #" + std::to_string(channel)), "ok");
        ASSERT_EQ(tablon.ask("click cmdChanState"), "ok");
        ASSERT_EQ(tablon.ask("text cmdChanState"), "text Stop");
    };
    // Both channels are stopped before the boards, which would otherwise refuse. The wait for the
    // exit code matters to the first run: the program has ended before qlpcreg looks at what it
    // stored.
    auto stopAndEnd = [](TablonProgram& tablon) {
        for (int channel : {5, 6}) {
            ASSERT_EQ(tablon.ask("pick cmbChanList Channel #" + std::to_string(channel)), "ok");
            ASSERT_EQ(tablon.ask("click cmdChanState"), "ok");
            ASSERT_EQ(tablon.ask("text cmdChanState"), "text Start");
        }
        ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok");
        ASSERT_EQ(tablon.ask("text cmdBoardState"), "text Start");
        ASSERT_EQ(tablon.ask("close frmMain"), "ok");
        const std::optional<int> code = tablon.process().wait(std::chrono::seconds(30));
        ASSERT_TRUE(code.has_value()) << tablon.process().output();
        EXPECT_EQ(*code, 0) << tablon.process().output();
    };

    {
        // No ql_sys_reset: the channel count is typed in the input box.
        TablonProgram tablon(m_daemon.clientOptions(),
                             {std::to_string(No), "24", std::to_string(No), std::to_string(No)});
        // The four scripted answers fall to the reset question, the channel count, and the
        // ql_init_chan questions of channels 5 and 6, in that order.
        ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok") << tablon.process().output();
        ASSERT_EQ(tablon.ask("text lblNumDetectedChans"), "text 24") << tablon.process().output();
        startChannel(tablon, 5);
        startChannel(tablon, 6);
        ASSERT_EQ(tablon.ask("place Boards 150 120 600 450"), "ok");
        ASSERT_EQ(tablon.ask("place \"Channel # 5\" 300 60 240 330"), "ok");
        // The dialog is called frmQlDial for either channel, so the first is closed with OK before
        // the second is opened. Each is reached through the API list of its own channel's window,
        // which is why both channels were started.
        for (const auto& [channel, digits] : {std::pair<int, std::string>{5, "5550105"}, {6, "5550106"}}) {
            ASSERT_EQ(tablon.ask("pick \"Channel # " + std::to_string(channel) + "/lstApiList\" ql_dial"), "ok");
            ASSERT_EQ(tablon.ask("type frmQlDial/txtDialString " + digits), "ok");
            ASSERT_EQ(tablon.ask("click frmQlDial/cmdOk"), "ok");
        }
        ASSERT_EQ(tablon.ask("pick \"Channel # 5/lstApiList\" ql_set_detect_mask"), "ok");
        ASSERT_EQ(tablon.ask("click frmQlSetDetectMask/optEventScope1"), "ok");
        ASSERT_EQ(tablon.ask("click " + maskBox), "ok");
        // Confirms that the click ticked the box and did not clear one that was already ticked, so
        // the second run has a known state to look for.
        ASSERT_EQ(tablon.ask("checked " + maskBox), "checked 1");
        ASSERT_EQ(tablon.ask("click frmQlSetDetectMask/cmdOk"), "ok");
        stopAndEnd(tablon);
        // An input box is recorded with "input " in front of its title, which sets it apart from
        // the message boxes around it.
        EXPECT_EQ(tablon.boxes(), (std::vector<std::string>{
                                      "Question: Do you want a ql_sys_reset done for you?",
                                      "input Question: How many channels do you have installed?",
                                      "Question: Do you want a ql_init_chan done for you on chan# 5?",
                                      "Question: Do you want a ql_init_chan done for you on chan# 6?",
                                  }));
    }

    // What the first run left under the user's key, as qlpcreg shows it (in twips, 15 a pixel).
    auto query = [&](const std::string& key) {
        // The key is completed from the argument, so one helper serves both the window places and
        // the dialed numbers. It checks the exit code with EXPECT because ASSERT returns without a
        // value and cannot be used in a lambda that returns the output.
        const auto shown = tests::support::run(tests::support::program("qlpcreg"),
                                               {"query", "HKCU\\Software\\Program Settings\\Tablon\\" + key},
                                               m_daemon.clientOptions());
        EXPECT_EQ(shown.code, 0) << shown.output;
        return shown.output;
    };
    const std::string places = query("Settings");
    // The board window's place 150, 120, 600, 450 becomes 2250, 1800, 9000, 6750, each number
    // times 15. The channel window's 300, 60, 240, 330 becomes 4500, 900, 3600, 4950 in the same
    // way.
    for (const char* line : {"\"BoardLeft\"=\"2250\"", "\"BoardTop\"=\"1800\"", "\"BoardWidth\"=\"9000\"",
                             "\"BoardHeight\"=\"6750\"", "\"Channel # 5Left\"=\"4500\"", "\"Channel # 5Top\"=\"900\"",
                             "\"Channel # 5Width\"=\"3600\"", "\"Channel # 5Height\"=\"4950\""})
        EXPECT_NE(places.find(line), std::string::npos) << line << "\n" << places;
    const std::string dialed = query("APIValues\\ChannelLevel\\ql_dial");
    // Both channels share one key, and the channel number at the end of the value's name keeps
    // them apart, so storing 5550106 for channel 6 leaves channel 5's number as it was.
    for (const char* line : {"\"DialString 5\"=\"5550105\"", "\"DialString 6\"=\"5550106\""})
        EXPECT_NE(dialed.find(line), std::string::npos) << line << "\n" << dialed;

    // The second run.
    TablonProgram tablon(m_daemon.clientOptions(), {std::to_string(Yes), std::to_string(No), std::to_string(No)});
    // Three answers are enough in this run: Yes lets the reset supply the channel count, so no
    // number is asked for, and the two No answers belong to channels 5 and 6.
    ASSERT_EQ(tablon.ask("click cmdBoardState"), "ok") << tablon.process().output();
    // The second run shows pixels again: the stored 2250 divided by 15 is 150, and so on for the
    // other three numbers. Asked before any place command in this run, the geometry can come only
    // from what was remembered.
    EXPECT_EQ(tablon.ask("geometry Boards"), "geometry 150 120 600 450");
    startChannel(tablon, 5);
    startChannel(tablon, 6);
    EXPECT_EQ(tablon.ask("geometry \"Channel # 5\""), "geometry 300 60 240 330");
    for (const auto& [channel, digits] : {std::pair<int, std::string>{5, "5550105"}, {6, "5550106"}}) {
        ASSERT_EQ(tablon.ask("pick \"Channel # " + std::to_string(channel) + "/lstApiList\" ql_dial"), "ok");
        EXPECT_EQ(tablon.ask("text frmQlDial/txtDialString"), "text " + digits) << "channel " << channel;
        // Cancel closes the dialog without running ql_dial, which also frees the name frmQlDial
        // for the next channel's dialog.
        ASSERT_EQ(tablon.ask("click frmQlDial/cmdCancel"), "ok");
    }
    ASSERT_EQ(tablon.ask("pick \"Channel # 5/lstApiList\" ql_set_detect_mask"), "ok");
    screenshot(tablon, "frmQlSetDetectMask", "detect-mask-remembered");
    EXPECT_EQ(tablon.ask("checked frmQlSetDetectMask/optEventScope1"), "checked 1");
    EXPECT_EQ(tablon.ask("checked " + maskBox), "checked 1");
    // The counter-check: a box in the same frame that was not clicked in the first run must be
    // clear. Without it, a dialog that came up with all its boxes ticked would pass too.
    EXPECT_EQ(tablon.ask("checked frmQlSetDetectMask/F(1)/QL_ENBL_DISP_STABLE_FILLED"), "checked 0");
    ASSERT_EQ(tablon.ask("click frmQlSetDetectMask/cmdCancel"), "ok");
    screenshot(tablon, "Boards", "boards-remembered-place");
    // Ends this run in the same way as the first, so the exit code 0 is also checked for a program
    // that started with remembered values.
    stopAndEnd(tablon);
}

} // namespace
