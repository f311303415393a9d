// Fennart's window in the test process on the real native API, against the driver service with
// the demo's two boards (KWX 16 ports, channels 1-16, stations 4000-4015; KWMR 8, channels
// 17-24; "ATT"), loaded; and a system root without boards.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/testing/Harness.h"
#include "samples/fennart/FennartDialog.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/UiAgentProgram.h"
#include "tests/support/boot/KwxSystem.h"

namespace fennart {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

constexpr auto kTaskTime = std::chrono::seconds(40);

QString outputOf(WindowDriver& d)
{
    return d.find<QPlainTextEdit>(FennartDialog::kOutput)->toPlainText();
}

// Whether `lines` appear in the output in this order (other lines may come between them).
::testing::AssertionResult inOrder(const QString& output, const QStringList& lines)
{
    const QStringList have = output.split('\n');
    qsizetype at = 0;
    for (const QString& line : lines) {
        const qsizetype found = have.indexOf(line, at);
        if (found < 0)
            return ::testing::AssertionFailure() << "no \"" << line.toStdString() << "\" in order in:\n"
                                                 << output.toStdString();
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

class FennartE2eTest : public ::testing::Test {
protected:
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

    std::string set(const std::string& port) const
    {
        return tests::support::run(tests::support::program("qlpcsim"), {"set", "0", port}, m_daemon.clientOptions())
            .output;
    }

    // Runs the task of `button` on `channel` to its end.
    void runTask(WindowDriver& d, int button, const QString& channel, const QString& dial,
                 const std::function<void()>& whileRunning = {})
    {
        d.clear(FennartDialog::kChannel);
        d.type(FennartDialog::kChannel, channel);
        d.clear(FennartDialog::kDialString);
        d.type(FennartDialog::kDialString, dial);
        d.click(button);
        if (whileRunning)
            whileRunning();
        ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).endsWith("\nTask Complete"); }, kTaskTime))
            << outputOf(d).toStdString();
    }

    tests::e2e::DaemonHarness m_daemon{"board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n"};
    std::unique_ptr<tests::support::KwxSystem> m_system;
    GuiHarness m_harness;
};

const QStringList kStart = {"ql_sys_reset successfully started the system.", "24 channels detected",
                            "ql_init_chan successfully opened the channel"};
const QStringList kEnd = {"ql_close_chan successfully closed the channel",
                          "ql_sys_release successfully stopped the system", "", "Task Complete"};

TEST_F(FennartE2eTest, DialAnswerTransferAndMessageWaiting)
{
    FennartDialog dialog(m_harness.services());
    dialog.opened();
    dialog.show();
    WindowDriver d(&dialog);

    // Dial from channel 1 (station 4000) to 4001: station 4001 rings.
    runTask(d, FennartDialog::kDial, "1", "4001");
    EXPECT_TRUE(inOrder(outputOf(d), kStart + QStringList{"ql_set_detect_mask has set up the detection mask",
                                                          "ql_set_line_state initiated successfully.",
                                                          "EVENT: QL_OFF_HK_STATE on appearance 0", "",
                                                          "Placing a call to 4001 on channel 1, appearance 0.",
                                                          "Dialing complete!", "",
                                                          "ql_get_display_ex completed successfully"} +
                                             kEnd));
    EXPECT_TRUE(outputOf(d).contains(QRegularExpression(QStringLiteral("\\n\\[[^\\n]+\\]\\n"))));
    EXPECT_NE(set("1").find("ringer on"), std::string::npos) << set("1");
    m_harness.screenshot(&dialog, "dialed");
    runTask(d, FennartDialog::kDrop, "1", "4001");
    EXPECT_TRUE(outputOf(d).contains("Call has been dropped."));

    // Answer Inbound on channel 2 (station 4001), then a call from outside.
    runTask(d, FennartDialog::kAnswerInbound, "2", "100", [&] {
        ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).contains("Place a call to channel 2"); },
                                            kTaskTime));
        ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "1", "--from", "5551234"}), 0);
    });
    EXPECT_TRUE(inOrder(outputOf(d), {"Place a call to channel 2, appearance 0 now...",
                                      "EVENT: QL_RING_DETECTED on appearance 0",
                                      "ql_set_line_state initiated successfully.",
                                      "EVENT: QL_OFF_HK_STATE on appearance 0", "",
                                      "ql_get_display_ex completed successfully"}));
    EXPECT_TRUE(outputOf(d).contains("5551234")) << outputOf(d).toStdString();
    m_harness.screenshot(&dialog, "answered");

    // Transfer the call to 4002: station 4002 rings.
    runTask(d, FennartDialog::kTransfer, "2", "4002");
    EXPECT_TRUE(inOrder(outputOf(d), {"Transferring a call to 4002 on channel 2, appearance 0.",
                                      "ql_xfer initiated successfully. Waiting for completion...",
                                      "EVENT: QL_XFER_OK on appearance 0", "ql_set_line_state initiated successfully."}));
    EXPECT_NE(set("2").find("ringer on"), std::string::npos) << set("2");
    m_harness.screenshot(&dialog, "transferred");

    // Message waiting at 4002 from channel 1: a lamp of station 4002 comes on, and goes off again.
    const std::string before = set("2");
    runTask(d, FennartDialog::kSetMwi, "1", "4002");
    EXPECT_TRUE(inOrder(outputOf(d), {"Setting MWI lamp at extension 4002 on channel 1, appearance 0.",
                                      "ql_mwi set initiated successfully. Waiting for completion...",
                                      "EVENT: QL_MWI_OK on appearance 0"}));
    const std::string lit = set("2");
    EXPECT_NE(lit, before);
    runTask(d, FennartDialog::kClearMwi, "1", "4002");
    EXPECT_TRUE(outputOf(d).contains("EVENT: QL_MWI_OK on appearance 0"));
    EXPECT_NE(set("2"), lit);
    m_harness.screenshot(&dialog, "mwi");
    dialog.logic().exiting();
}

TEST_F(FennartE2eTest, AStopFromAnotherProgramAndClosingWhileATaskWaits)
{
    FennartDialog dialog(m_harness.services());
    dialog.opened();
    dialog.show();
    WindowDriver d(&dialog);
    d.clear(FennartDialog::kChannel);
    d.type(FennartDialog::kChannel, "97");
    m_harness.messages.expect("", platform::ui::Answer::Ok, "Enter a channel number from 1 to 96.");
    d.click(FennartDialog::kDial);
    m_harness.messages.verify();

    // Another program starts channel 2 while Answer Inbound waits for the ring: the worker's wait
    // ends with QL_STOP, and the task still completes in the window.
    d.clear(FennartDialog::kChannel);
    d.type(FennartDialog::kChannel, "2");
    d.click(FennartDialog::kAnswerInbound);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).contains("Place a call to channel 2"); }, kTaskTime));
    {
        auto other = tests::support::Process::spawn(tests::support::program("e2e_api_client"), {"call", "2", "1"},
                                                    m_daemon.clientOptions());
        ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).endsWith("\nTask Complete"); }, kTaskTime))
            << outputOf(d).toStdString() << "\n" << other.output();
        EXPECT_FALSE(outputOf(d).contains("ql_close_chan"));
        EXPECT_TRUE(d.enabled(FennartDialog::kDial));
    }

    // Closing the dialog while Answer Inbound waits: the worker is stopped at once.
    d.click(FennartDialog::kAnswerInbound);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).contains("Place a call to channel 2"); }, kTaskTime));
    dialog.done(platform::ui::Dialog::kCancel);
    const auto start = std::chrono::steady_clock::now();
    dialog.logic().exiting();
    EXPECT_FALSE(dialog.logic().workerRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(FennartLogic::kStopWaitMs));
    EXPECT_TRUE(m_harness.messages.shown().empty() ||
                m_harness.messages.shown().back().text != "Could not close Quillan thread.");
}

// Answer Inbound on channel 2, then the close box while the worker waits for the ring: the worker
// is stopped (its channel started anew) and the program ends at once with 0, without the box of a
// worker that would not end.
TEST_F(FennartE2eTest, TheProgramClosedWhileAnswerInboundWaitsEndsAtOnce)
{
    // The program itself, offscreen, worked through the UI agent (its boxes recorded, none shown).
    tests::support::UiAgentProgram fennart("Fennart", m_daemon.clientOptions());
    ASSERT_GT(fennart.process().pid(), 0);
    const std::string channel = std::to_string(FennartDialog::kChannel);
    const std::string output = "text " + std::to_string(FennartDialog::kOutput);
    ASSERT_EQ(fennart.ask("set " + channel + " 2"), "ok") << fennart.process().output();
    ASSERT_EQ(fennart.ask("click " + std::to_string(FennartDialog::kAnswerInbound)), "ok");
    std::string shown;
    ASSERT_TRUE(tests::support::waitUntil([&] {
        shown = fennart.ask(output);
        return shown.find("Place a call to channel 2") != std::string::npos;
    }, kTaskTime)) << shown;
    EXPECT_EQ(shown.find("Task Complete"), std::string::npos) << shown;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(fennart.ask("close"), "ok");
    const std::optional<int> code = fennart.process().wait(std::chrono::seconds(20));
    ASSERT_TRUE(code.has_value()) << fennart.process().output();
    EXPECT_EQ(*code, 0) << fennart.process().output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(FennartLogic::kStopWaitMs));
    EXPECT_EQ(fennart.recorded(), "");
}

TEST(FennartNoBoardsE2eTest, TheSystemStartErrorIsFollowedByTheCloseAndRelease)
{
    // The driver service runs, but no board is configured in this system root.
    tests::e2e::DaemonHarness daemon{"board slot=0 serial=QL000101 kind=kwx\n"};
    ASSERT_TRUE(daemon.start());
    GuiHarness harness;
    FennartDialog dialog(harness.services());
    dialog.opened();
    dialog.show();
    WindowDriver d(&dialog);
    d.click(FennartDialog::kDial);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return outputOf(d).endsWith("\nTask Complete"); }, kTaskTime));
    const QStringList lines = outputOf(d).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("ql_sys_reset Error: QL_NO_BOARD - ")) << outputOf(d).toStdString();
    EXPECT_TRUE(lines[1].startsWith("ql_close_chan Error = ")) << outputOf(d).toStdString();
    EXPECT_EQ(lines[2], "ql_sys_release successfully stopped the system");
    harness.screenshot(&dialog, "no-boards");
}

} // namespace
} // namespace fennart
