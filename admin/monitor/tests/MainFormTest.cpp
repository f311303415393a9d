/*
 * Checks the real window on a fake device: its size, the names, places and colours of its cells,
 * and its scroll bars. Widgets are found by object name, so the names given in MainForm.cpp are
 * part of what is tested. The window starts polling in its constructor, so boards, statuses and
 * expected messages are set up before it is made. Colours that depend on polling are waited for,
 * not read at once.
 */
#include "admin/monitor/MainForm.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/ui/testing/Harness.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <system_error>

using namespace admin::monitor;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace {

// "QL" and the number, as the boards' serial texts read.
constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

// Channels run on from firstChannel, so a second board can continue the first one's numbers: 8
// ports from 17 end at 24. Ports past the count keep the fake's defaults.
FakeBoard board(uint32_t serial, uint32_t ports, bool present = true, uint32_t firstChannel = 1)
{
    FakeBoard b;
    b.serial = serial;
    b.ports = ports;
    b.present = present;
    for (uint32_t p = 0; p < ports && p < KWX_MAX_PORTS; ++p) {
        b.map[p] = firstChannel + p;
        b.portStatus[p] = 1u;
    }
    return b;
}

// Asks the running application for its colours, so the checks hold under any style or theme.
QColor palette(QPalette::ColorRole role)
{
    return QApplication::palette().color(role);
}

} // namespace

TEST(MainFormTest, PanelsCellsAndColours)
{
    GuiHarness harness;
    FakeKwxDevice fake;
    fake.addBoard(board(ql(101), 16));
    fake.addBoard(board(ql(202), 8, true, 17));
    fake.addBoard(board(ql(303), 16, false));
    fake.updateBoard(0, [](FakeBoard& b) {
        b.portStatus[0] = 2u; // off hook
        b.portStatus[1] = 0u; // no carrier
        b.portStatus[2] = std::nullopt;
    });
    MainForm form(fake, harness.services());
    // The workers may already be reading, but a cell keeps its first colour until the ticker's
    // first tick.
    form.show();
    WindowDriver d(&form);

    EXPECT_EQ(form.windowTitle(), "KWX(tm)/KWMR(tm) Carrier Monitor");
    EXPECT_EQ(form.maximumSize(), QSize(280, 460)) << "80 x 3 + 30 = 270, at least 280";
    EXPECT_EQ(form.size(), QSize(280, 460));
    EXPECT_EQ(d.text("Device 0"), "0-QL000101");
    EXPECT_EQ(d.text("Device 1"), "1-QL000202");
    EXPECT_EQ(d.text("Device 2"), "2-QL000303");
    // The second frame starts at 80 * 1 + 10 = 90.
    EXPECT_EQ(d.find<QGroupBox>("Device 1")->geometry(), QRect(90, 20, 80, 400));
    EXPECT_EQ(d.background("Device 0"), palette(QPalette::Button));
    EXPECT_EQ(d.background("Device 2"), QColor(Qt::yellow)) << "configured, not in the machine";

    // Before the first poll every enabled cell is blue with white text.
    EXPECT_EQ(d.background("Port 0.0"), QColor(Qt::blue));
    EXPECT_EQ(d.foreground("Port 0.0"), QColor(Qt::white));
    EXPECT_EQ(d.text("Port 1.7"), "8");
    EXPECT_EQ(d.text("Chan 1.7"), "24");
    EXPECT_FALSE(d.enabled("Port 1.8"));
    EXPECT_FALSE(d.visible("Chan 1.8"));
    // Row 3 lies at 60 + 20 * 3 = 120 inside its frame.
    EXPECT_EQ(d.find<QLabel>("Port 0.3")->geometry(), QRect(5, 120, 20, 16));
    EXPECT_EQ(d.find<QLabel>("Chan 0.3")->geometry(), QRect(45, 120, 25, 16));

    // Each port of board 0 is read within 1.6 s and repainted at the next 250 ms tick.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.background("Port 0.15") == palette(QPalette::Button); },
                                        std::chrono::seconds(10)));
    // Port 15 is the last of the round, so once it is painted the ports before it have been read
    // and painted too, and they need no wait of their own.
    EXPECT_EQ(d.background("Port 0.0"), QColor(Qt::yellow));
    EXPECT_EQ(d.foreground("Port 0.0"), palette(QPalette::WindowText));
    EXPECT_EQ(d.background("Port 0.1"), QColor(Qt::red));
    EXPECT_EQ(d.foreground("Port 0.1"), QColor(Qt::white));
    // A failed read looks the same as a port not read yet.
    EXPECT_EQ(d.background("Port 0.2"), QColor(Qt::blue));
    EXPECT_EQ(d.background("Port 2.0"), QColor(Qt::blue)) << "no worker for a missing board";
    harness.screenshot(&form, "polled");

    // Smaller than its maximum, the window shows its scroll bars.
    auto* scroll = form.findChild<QScrollArea*>("Client");
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // Smaller than 280 by 460 in both directions, so both bars must appear. They follow once the
    // resize has been handled, hence the wait.
    form.resize(200, 300);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return scroll->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    form.close();
}

TEST(MainFormTest, AFailedWorkerSaysSo)
{
    GuiHarness harness;
    FakeKwxDevice fake;
    fake.addBoard(board(ql(101), 4));
    // Set before the form is made, because the constructor itself shows the message. One board
    // whose worker fails gives exactly one.
    harness.messages.expect("Error", 1, std::string("Thread Creation Failed"));
    MainForm form(fake, harness.services(), [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    form.show();
    harness.messages.verify();
    WindowDriver d(&form);
    // Takes the first changes without waiting for a tick. No worker ran, so they carry NotRead and
    // the cell stays blue.
    form.repaintChanges();
    EXPECT_EQ(d.background("Port 0.0"), QColor(Qt::blue));
    // A panel without a worker still counts for the width: 80 + 30 = 110, raised to 280.
    EXPECT_EQ(form.maximumSize(), QSize(280, 460));
    form.close();
}
