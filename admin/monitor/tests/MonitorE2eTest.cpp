// The carrier monitor's window on the real library against the driver service with the demo's
// two boards, loaded: carrier drops and returns, an off-hook port, a failing status command.

#include "admin/monitor/MainForm.h"

#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

#include "api/qlpcapi.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>

using namespace admin::monitor;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace {

// ql_set_line_state's states and the set's first appearance.
constexpr unsigned char kOffHook = 0;
constexpr unsigned char kOnHook = 1;
constexpr UINT_T kFirstAppearance = 0;

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// Every enabled port cell of a panel has this background.
bool allCells(WindowDriver& d, int panel, int ports, const QColor& colour)
{
    for (int p = 0; p < ports; ++p)
        if (d.background(QString("Port %1.%2").arg(panel).arg(p)) != colour)
            return false;
    return true;
}

} // namespace

TEST(MonitorE2eTest, TheDemosBoardsLive)
{
    tests::e2e::DaemonHarness daemon("board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n");
    ASSERT_TRUE(daemon.start());
    tests::support::KwxSystem system(daemon.roots());
    ASSERT_TRUE(system.installImages());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto loaded = system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;

    GuiHarness harness;
    admin::LibraryKwxDevice device;
    MainForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);

    // 1. The caption, the size, the frames and the cells.
    EXPECT_EQ(form.windowTitle(), "KWX(tm)/KWMR(tm) Carrier Monitor");
    EXPECT_EQ(form.maximumSize(), QSize(280, 460));
    EXPECT_EQ(d.text("Device 0"), "0-QL000101");
    EXPECT_EQ(d.text("Device 1"), "1-QL000202");
    EXPECT_EQ(d.text("Chan 0.15"), "16");
    EXPECT_EQ(d.text("Chan 1.0"), "17");
    EXPECT_EQ(d.text("Chan 1.7"), "24");
    EXPECT_FALSE(d.enabled("Port 1.8"));
    EXPECT_FALSE(d.visible("Chan 1.8"));

    // 2. Every enabled cell in service within a poll round.
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] { return allCells(d, 0, 16, buttonFace()) && allCells(d, 1, 8, buttonFace()); }, std::chrono::seconds(10)));
    harness.screenshot(&form, "in-service");

    // 3. Carrier lost on board 0: every cell red; back: button face; one port of board 1.
    ASSERT_EQ(daemon.qlpcsim({"carrier", "0", "drop"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return allCells(d, 0, 16, QColor(Qt::red)); }, std::chrono::seconds(10)));
    EXPECT_EQ(d.foreground("Port 0.5"), QColor(Qt::white));
    EXPECT_TRUE(allCells(d, 1, 8, buttonFace()));
    harness.screenshot(&form, "carrier-lost");
    ASSERT_EQ(daemon.qlpcsim({"carrier", "0", "return"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return allCells(d, 0, 16, buttonFace()); }, std::chrono::seconds(10)));
    ASSERT_EQ(daemon.qlpcsim({"carrier", "1", "3", "drop"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 1.3") == QColor(Qt::red); },
                                        std::chrono::seconds(10)));
    for (int p : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_EQ(d.background(QString("Port 1.%1").arg(p)), buttonFace()) << p;
    ASSERT_EQ(daemon.qlpcsim({"carrier", "1", "3", "return"}), 0);

    // 4. Port 2 of board 0 off hook, as an application takes it: yellow; on hook again: button face.
    UINT_T channels = 0;
    ASSERT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, &channels), QL_OK);
    ASSERT_EQ(ql_init_chan(3), QL_OK);
    ASSERT_EQ(ql_set_line_state(3, kFirstAppearance, kOffHook), QL_OK);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 0.2") == QColor(Qt::yellow); },
                                        std::chrono::seconds(10)));
    ASSERT_EQ(ql_set_line_state(3, kFirstAppearance, kOnHook), QL_OK);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 0.2") == buttonFace(); },
                                        std::chrono::seconds(10)));
    (void)ql_close_chan(3);

    // 5. A status command that fails: blue with white text; cleared: button face.
    ASSERT_EQ(daemon.qlpcsim({"inject", "0", "5", "102", "result", "113", "--times", "0"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 0.5") == QColor(Qt::blue); },
                                        std::chrono::seconds(10)));
    EXPECT_EQ(d.foreground("Port 0.5"), QColor(Qt::white));
    ASSERT_EQ(daemon.qlpcsim({"inject", "0", "clear"}), 0);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 0.5") == buttonFace(); },
                                        std::chrono::seconds(10)));

    // 7. A status command that the board never answers, then close: the window goes once the call
    // in progress has timed out and every worker has been joined.
    ASSERT_EQ(daemon.qlpcsim({"inject", "0", "any", "102", "no-answer", "--times", "0"}), 0);
    const auto start = std::chrono::steady_clock::now();
    form.close();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    ASSERT_EQ(daemon.qlpcsim({"inject", "0", "clear"}), 0);
}
