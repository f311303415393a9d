// Sondrel's window in the test process on the real native API, against the driver service with
// the demo's two boards (KWX 16 ports, channels 1-16, stations 4000-4015; KWMR 8, channels
// 17-24; "ATT"), loaded.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "samples/sondrel/ApiTests.h"
#include "samples/sondrel/ParametersDialog.h"
#include "samples/sondrel/SondrelDialog.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace sondrel {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// The limit for waits that depend on the driver service, such as a ring travelling from the
// simulator to the log.
constexpr auto kEventTime = std::chrono::seconds(20);

// The rows of the test list by name.
int rowOf(const char* name)
{
    // The list shows the tests in the order of this table, so an index here is also the row to
    // double-click.
    const auto tests = apiTests();
    for (size_t i = 0; i < tests.size(); ++i)
        if (std::string(tests[i].name) == name)
            return static_cast<int>(i);
    // Marks the test as failed without leaving it, so the caller goes on with -1.
    ADD_FAILURE() << "no test " << name;
    return -1;
}

// There is no empty entry after the last line, so last() is the newest line logged. An empty log
// gives one empty string.
QStringList logLines(WindowDriver& d)
{
    return d.find<QPlainTextEdit>(SondrelDialog::kLog)->toPlainText().split('\n');
}

bool logHas(WindowDriver& d, const QString& line) { return logLines(d).contains(line); }

// A channel monitor's event lines (" 2 0000 QL_RING_DETECTED") come whenever their events do.
QStringList withoutEvents(QStringList lines)
{
    // One blank, the channel, a blank, four digits and a blank. A macro's event line such as "
    // 0x000F 0x0000 QL_OFF_HK_STATE" starts with two blanks and stays in.
    static const QRegularExpression monitorLine(QStringLiteral("^ \\d+ \\d{4} "));
    lines.removeIf([](const QString& line) { return monitorLine.match(line).hasMatch(); });
    return lines;
}

// The record texts are blank-padded as the board gives them.
bool logHasTrimmed(WindowDriver& d, const QString& line)
{
    // Blanks are ignored at both ends only; those between a label and its value still have to
    // match, as in "-->calling id        5551234".
    for (const auto& logged : logLines(d))
        if (logged.trimmed() == line.trimmed())
            return true;
    return false;
}

// The lines after the last one equal to `from`.
QStringList linesAfter(WindowDriver& d, const QString& from)
{
    const QStringList lines = logLines(d);
    // The last occurrence, because the same test can be run several times in one log, as
    // ql_set_line_state is. Without a match the list is empty.
    const auto at = lines.lastIndexOf(from);
    return at < 0 ? QStringList{} : lines.mid(at + 1);
}

// Brings up the service with both boards for each test, and holds what the tests share: running a
// test of the list through its dialog, and reading its result back from the log.
class SondrelE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The steps build on each other: the service, the images under its roots, the
        // configuration, then the load. A fatal failure in any of them keeps the test body from
        // running.
        ASSERT_TRUE(m_daemon.start());
        m_system = std::make_unique<tests::support::KwxSystem>(m_daemon.roots());
        ASSERT_TRUE(m_system->installImages());
        const auto configured = m_system->configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto loaded = m_system->load();
        ASSERT_EQ(loaded.code, 0) << loaded.output;
    }

    // Runs a test of the list, typing `values` into its parameter rows.
    void runTest(WindowDriver& d, const char* name, const std::vector<std::pair<int, QString>>& values)
    {
        // Each pair is a parameter row, counted from 0, and its text: {{0, "2"}, {1, "0"}} sets
        // the first to 2 and the second to 0. A row not named keeps its default. The handler is
        // registered before the double click that opens the dialog.
        m_harness.onNextModal("Enter Parameters", [values](WindowDriver& p) {
            auto* list = p.find<QListWidget>(ParametersDialog::kList);
            for (const auto& [row, value] : values) {
                list->setCurrentRow(row);
                p.clear(ParametersDialog::kValue);
                p.type(ParametersDialog::kValue, value);
            }
            p.click(platform::ui::Dialog::kOk);
        });
        d.doubleClickRow(SondrelDialog::kList, rowOf(name));
        // Ends this method only, not the calling test. It also says nothing about the result,
        // which may be logged later; resultOf() waits for that.
        ASSERT_TRUE(m_harness.waitForModals());
    }

    // The lines a test logged after its name, once there are `count` of them; a channel
    // monitor's event lines, which may come between them, are left out.
    static QStringList resultOf(WindowDriver& d, const char* name, int count)
    {
        // Reads the log anew on each poll. If the lines do not come in time, the shorter list is
        // returned without a failure, so callers check the size or read with value(), which gives
        // an empty string past the end. The test asked for has to be the last one run, or later
        // lines are counted too.
        const auto result = [&] { return withoutEvents(linesAfter(d, name)); };
        WindowDriver::waitUntil([&] { return result().size() >= count; });
        return result();
    }

    std::string simulator(const std::vector<std::string>& arguments) const
    {
        // Returns the printed text only; the exit code is dropped, so a failed command shows up as
        // text that does not match.
        return tests::support::run(tests::support::program("qlpcsim"), arguments, m_daemon.clientOptions()).output;
    }

    // Declared first and so destroyed last: the system and the harness below are gone before the
    // service ends.
    tests::e2e::DaemonHarness m_daemon{"board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n"};
    std::unique_ptr<tests::support::KwxSystem> m_system;
    GuiHarness m_harness;
};

TEST_F(SondrelE2eTest, ChannelsEventsAndTestsByHand)
{
    SondrelDialog dialog(m_harness.services());
    dialog.show();
    WindowDriver d(&dialog);

    // Start Channels: the system, then each of the 24 channels with its monitor.
    d.click(SondrelDialog::kChannels);
    EXPECT_EQ(d.text(SondrelDialog::kChannels), "Stop Channels");
    // Channels are started in order, so the line for channel 24 means that all of them are up.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "Event Thread Started for channel 24"); }));
    m_harness.screenshot(&dialog, "started");
    const QStringList started = withoutEvents(logLines(d));
    // Three lines for the system and three for each channel, 75 in all. Fatal, since the slices
    // below rely on them.
    ASSERT_GE(started.size(), 3 + 24 * 3);
    EXPECT_EQ(started.mid(0, 3), (QStringList{"ql_sys_reset", "-->QL_OK", "-->NumChannels 24"}));
    // The three system lines shift the blocks by one: channel 1 is at index 3, channel 24 at 72 to
    // 74.
    for (int channel = 1; channel <= 24; ++channel)
        EXPECT_EQ(started.mid(3 * channel, 3),
                  (QStringList{QString("ql_init_chan %1").arg(channel), "-->QL_OK",
                               QString("Event Thread Started for channel %1").arg(channel)}));

    // The ring on channel 2's first appearance, once its detection mask passes it.
    runTest(d, "ql_set_detect_mask", {{0, "2"}, {1, "1"}, {2, "0"}});
    EXPECT_EQ(resultOf(d, "ql_set_detect_mask", 1), QStringList{"-->QL_OK"});
    // The simulator takes slot and port, both from 0, so slot 0, port 1 is channel 2.
    ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "1", "--from", "5551234"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, " 2 0000 QL_RING_DETECTED"); }, kEventTime));
    m_harness.screenshot(&dialog, "ring");

    runTest(d, "ql_get_cpid", {{0, "2"}, {1, "0"}});
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHasTrimmed(d, "-->calling id        5551234"); }));
    // The status is at index 0, the called number at 1 and the calling number at 2; the comparison
    // with the simulated set below uses these places.
    const QStringList cpid = resultOf(d, "ql_get_cpid", 4);
    EXPECT_EQ(cpid.value(0), "-->QL_OK");
    runTest(d, "ql_set_line_state", {{0, "2"}, {1, "0"}, {2, "0"}});
    EXPECT_EQ(resultOf(d, "ql_set_line_state", 1).value(0), "-->QL_OK");
    runTest(d, "ql_get_display_ex", {{0, "2"}, {1, "0"}});
    const QStringList display = resultOf(d, "ql_get_display_ex", 8);
    // Fatal, because display[] is indexed up to 7 below, and operator[] does not check its range.
    ASSERT_GE(display.size(), 8) << display.join('\n').toStdString();
    EXPECT_EQ(display[0], "-->QL_OK");
    // The rows and the caller as the simulated set shows them: `display N "TEXT"`, `caller "A" called "B"`.
    const QStringList set = QString::fromStdString(simulator({"set", "0", "1"})).split('\n');
    int shownRows = 0;
    bool shownCaller = false;
    for (const QString& line : set) {
        static const QRegularExpression row(QStringLiteral("^display (\\d+) \"(.*)\"$"));
        static const QRegularExpression caller(QStringLiteral("^caller \"(.*)\" called \"(.*)\"$"));
        // The logged display rows start at index 4, after the status and three other lines, so row
        // 2 of the set is compared with display[6]. Rows from 4 on have no line here.
        if (const auto m = row.match(line); m.hasMatch() && m.captured(1).toInt() < 4) {
            const QString logged = display[4 + m.captured(1).toInt()];
            // Cuts four characters from the front and one from the end: of 12 characters, those at
            // 4 to 10 remain. Trimming both sides evens out the blank padding.
            EXPECT_EQ(logged.mid(4, logged.size() - 5).trimmed(), m.captured(2).trimmed()) << line.toStdString();
            ++shownRows;
        } else if (const auto c = caller.match(line); c.hasMatch()) {
            EXPECT_EQ(cpid.value(1).trimmed(), ("-->called id         " + c.captured(2)).trimmed());
            EXPECT_EQ(cpid.value(2).trimmed(), ("-->calling id        " + c.captured(1)).trimmed());
            shownCaller = true;
        }
    }
    // Without these two checks, a set whose output matched neither pattern would pass with nothing
    // compared.
    EXPECT_GE(shownRows, 1) << set.join('\n').toStdString();
    EXPECT_TRUE(shownCaller) << set.join('\n').toStdString();
    m_harness.screenshot(&dialog, "by-hand");
    runTest(d, "ql_set_line_state", {{0, "2"}, {1, "0"}, {2, "1"}});

    runTest(d, "ql_get_switch_info", {{0, "0"}});
    EXPECT_EQ(resultOf(d, "ql_get_switch_info", 4),
              (QStringList{"-->QL_OK", "-->Lucent 7400", "-->Unknown 65535", "-->Lucent 7434"}));
    // Channel 17 is the first one of the second board, so the answer has to name that board's
    // kind.
    runTest(d, "kwx_get_channel_info", {{0, "17"}});
    EXPECT_EQ(resultOf(d, "kwx_get_channel_info", 2), (QStringList{"-->QL_OK", "-->KWMR"}));

    // Stop Channels: each channel closed and its monitor gone, then the system released.
    d.click(SondrelDialog::kChannels);
    // "-->QL_OK" ends every channel's close too, so it counts only as the last line and together
    // with the release.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "ql_sys_release") && logLines(d).last() == "-->QL_OK"; }));
    // Starts after the last test run by hand and skips its two result lines, which leaves the stop
    // sequence alone.
    const QStringList stopped = withoutEvents(linesAfter(d, "kwx_get_channel_info")).mid(2);
    ASSERT_GE(stopped.size(), 24 * 3 + 2);
    // No system lines come first this time, so channel 1 is at index 0 and channel 24 at 69 to 71.
    // The release follows at 72.
    for (int channel = 1; channel <= 24; ++channel)
        EXPECT_EQ(stopped.mid(3 * (channel - 1), 3),
                  (QStringList{QString("ql_close_chan %1").arg(channel), "-->QL_OK",
                               QString("Event Thread Exiting for channel %1").arg(channel)}));
    EXPECT_EQ(stopped.mid(72, 2), (QStringList{"ql_sys_release", "-->QL_OK"}));
    m_harness.screenshot(&dialog, "stopped");

    // Saved: every line with "\r\n".
    const std::string path = m_daemon.roots().base() + "/log.txt";
    m_harness.files.expectSave(path);
    d.click(SondrelDialog::kSave);
    std::ifstream in(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(saved.starts_with("ql_sys_reset\r\n-->QL_OK\r\n-->NumChannels 24\r\n"));
    EXPECT_TRUE(saved.ends_with("ql_sys_release\r\n-->QL_OK\r\n"));
}

// The shipped macro: a call from channel 1 to channel 2, answered and dropped; the same file with
// "\r\n" line ends gives the same log.
TEST_F(SondrelE2eTest, TheShippedMacroCallsAnswersAndDrops)
{
    const std::string shipped = std::string(QLPC_SOURCE_ROOT) + "/samples/sondrel/macros/default.mac";
    std::ifstream in(shipped, std::ios::binary);
    const std::string macro((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, and is caught here before two empty macros
    // are compared.
    ASSERT_FALSE(macro.empty());
    std::string crlf;
    // Turns "a\nb" into "a\r\nb". Both files are handled in binary mode, so no line end is changed
    // on the way.
    for (char c : macro)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string dos = m_daemon.roots().base() + "/default-dos.mac";
    std::ofstream(dos, std::ios::binary) << crlf;

    std::vector<QStringList> logs;
    // Each pass has its own dialog and thus an empty log, which makes the two logs comparable line
    // by line.
    for (const std::string& path : {shipped, dos}) {
        SondrelDialog dialog(m_harness.services());
        dialog.show();
        WindowDriver d(&dialog);
        m_harness.files.expectOpen(path);
        d.click(SondrelDialog::kMacro);
        ASSERT_TRUE(dialog.macroRunning());
        EXPECT_EQ(d.text(SondrelDialog::kMacro), "St&op Macro");
        EXPECT_FALSE(d.enabled(SondrelDialog::kList));
        EXPECT_FALSE(d.enabled(SondrelDialog::kChannels));
        // This macro ends by itself, so the test waits for the run to finish before it looks at
        // the buttons and the log.
        ASSERT_TRUE(WindowDriver::waitUntil([&] { return !dialog.macroRunning(); }, std::chrono::seconds(60)));
        EXPECT_EQ(d.text(SondrelDialog::kMacro), "R&un Macro");
        EXPECT_TRUE(d.enabled(SondrelDialog::kList));
        m_harness.screenshot(&dialog, path == shipped ? "macro" : "macro-dos");
        const QStringList lines = logLines(d);
        for (const char* line : {"  0x000F 0x0000 QL_OFF_HK_STATE", "  0x001C 0x0000 QL_RING_DETECTED",
                                 "-->calling id        4000", "  0x000E 0x0000 QL_ON_HK_STATE", "END OF MACRO FILE."})
            EXPECT_TRUE(logHasTrimmed(d, line)) << line << "\n" << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.join('\n').contains("Failed")) << lines.join('\n').toStdString();
        // An exact count, so that a step left out or done twice is noticed even if no line says
        // "Failed".
        EXPECT_EQ(lines.count("-->QL_OK"), 12) << lines.join('\n').toStdString();
        logs.push_back(lines);
        // Both sets on hook again.
        for (const char* port : {"0", "1"}) {
            const std::string set = simulator({"set", "0", port});
            EXPECT_NE(set.find("on-hook"), std::string::npos) << set;
        }
    }
    // The whole logs have to be equal, so a "\r" left at the end of a macro line would show here.
    EXPECT_EQ(logs[0], logs[1]);
}

TEST_F(SondrelE2eTest, AMacroWaitingForAnEventStopsAtOnce)
{
    const std::string path = m_daemon.roots().base() + "/wait.mac";
    std::ofstream(path) << "ql_sys_reset\nql_init_chan 1\nwaitevent 1 QL_DIAL_OK 60000\n";
    SondrelDialog dialog(m_harness.services());
    dialog.show();
    WindowDriver d(&dialog);
    m_harness.files.expectOpen(path);
    d.click(SondrelDialog::kMacro);
    // The line is logged when the runner gets to it, so the click below falls into the wait and
    // not into the reset or the channel's start.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "waitevent 1 QL_DIAL_OK 60000"); }, kEventTime));
    const auto start = std::chrono::steady_clock::now();
    d.click(SondrelDialog::kMacro);
    // Measures the click alone. The bound is far below the macro's own wait, so the stop cannot
    // have sat it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(dialog.macroRunning());
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return logHas(d, "Stopped by user."); }));
    EXPECT_TRUE(d.enabled(SondrelDialog::kList));

    // Closing the window during the same wait ends the runner (no thread is left behind).
    m_harness.files.expectOpen(path);
    // The log keeps the first run's lines, so this run has reached its wait when the line is there
    // twice.
    d.click(SondrelDialog::kMacro);
    // Each run starts the system anew, which takes longer on a loaded machine.
    ASSERT_TRUE(
        WindowDriver::waitUntil([&] { return logLines(d).count("waitevent 1 QL_DIAL_OK 60000") == 2; }, kEventTime))
        << logLines(d).join('\n').toStdString();
    d.click(platform::ui::Dialog::kCancel);
    EXPECT_FALSE(dialog.macroRunning());
}

} // namespace
} // namespace sondrel
