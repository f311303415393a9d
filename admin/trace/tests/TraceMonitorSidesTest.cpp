// The trace monitor's window with its boards' side and telephony over fakes, offscreen: Board
// Events' dialog 137 and its changes reaching the boards, Init TAPI with dialog 136 shown while
// the set-up runs, the provider grid after the reply, and what closing does to both sides.

#include "admin/trace/EmbeddedDebugDialog.h"
#include "admin/trace/TraceMonitorDialog.h"

#include <unistd.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "admin/common/testing/FakeKwxDevice.h"
#include "admin/trace/tests/BoardFakes.h"
#include "admin/trace/tests/TapiFakes.h"
#include "platform/debugout/Channel.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

using namespace admin::trace;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using admin::trace::testing::FakeNativeApi;
using admin::trace::testing::FakeTapi;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace {

// Filters the fake API's recorded calls to those whose text begins with ql_set_trace_mask, keeping
// their order, so an index into the result counts mask calls and not calls of other kinds.
std::vector<std::string> maskCalls(const FakeNativeApi& api)
{
    std::vector<std::string> calls;
    for (const std::string& call : api.calls())
        if (call.rfind("ql_set_trace_mask", 0) == 0)
            calls.push_back(call);
    return calls;
}

// Owns the fakes, the stores and the dialog for one test. The dialog receives references and
// pointers to its neighbours here, so it is declared last and goes first on destruction; a new
// member that the dialog uses belongs above it.
struct Monitor {
    tests::support::TempRoots roots;
    GuiHarness harness;
    RegistrySettingsStore store;
    DiskLogFileSystem files;
    MountedPlaces places;
    FakeKwxDevice device;
    FakeNativeApi api;
    FakeTapi* tapi = nullptr;
    std::function<void(FakeTapi&)> script = admin::trace::testing::fiveDevices;
    int beeps = 0;
    std::unique_ptr<TraceMonitorDialog> dialog;

    Monitor()
    {
        // Process id plus a running number gives each fixture its own channel name, so tests
        // running side by side do not share a debug output channel.
        static std::atomic<int> serial{0};
        const std::string channel = "qlpc.trace-sides." + std::to_string(::getpid()) + "." + std::to_string(serial++);
        setenv(platform::debugout::kChannelVariable, channel.c_str(), 1);
        FakeBoard kwx;
        kwx.serial = 0x00B00065;
        // Ports 0 to 15 map to channels 1 to 16, and the second board's ports 0 to 7 to 17 to 24.
        // The 24 mask calls and grid rows expected below follow from these two maps.
        for (uint32_t p = 0; p < 16; ++p)
            kwx.map[p] = p + 1;
        FakeBoard kwmr;
        kwmr.serial = 0x00B000CA;
        kwmr.ports = 8;
        kwmr.unit = 1;
        kwmr.kind = KWX_KIND_KWMR;
        for (uint32_t p = 0; p < 8; ++p)
            kwmr.map[p] = 17 + p;
        device.addBoard(kwx);
        device.addBoard(kwmr);
    }
    ~Monitor()
    {
        // The dialog goes while the fakes it points to still exist and the channel variable is
        // still set.
        dialog.reset();
        unsetenv(platform::debugout::kChannelVariable);
    }
    // Builds the dialog's parts from this fixture and shows it. State the dialog should find at
    // its start has to be prepared before this call.
    TraceMonitorDialog& open()
    {
        TraceMonitorDialog::Parts parts{store, files, places, harness.services(), [this] { ++beeps; }};
        parts.device = &device;
        parts.api = &api;
        // The factory runs when the dialog asks for a client, so `tapi` stays null until then and
        // `script` is read at that moment. The raw pointer is a view of a client owned by whoever
        // holds the returned pointer, and must not be used after that client is gone.
        parts.tapi = [this] {
            auto client = std::make_unique<FakeTapi>();
            tapi = client.get();
            script(*client);
            return client;
        };
        dialog = std::make_unique<TraceMonitorDialog>(parts);
        dialog->show();
        return *dialog;
    }
    // Masks are applied by the boards' workers, not by the click itself. A test waits here before
    // it reads the recorded calls, or it could look while some are still outstanding.
    bool applied() const
    {
        return WindowDriver::waitUntil([&] { return dialog->monitor().boards()->applyIdle(); });
    }
};

TEST(TraceMonitorSidesTest, BoardEventsEditsTheBoardMasksAndClosingTurnsThemOff)
{
    Monitor m;
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    EXPECT_TRUE(d.enabled(TraceMonitorDialog::kInitTapi));
    EXPECT_TRUE(d.enabled(TraceMonitorDialog::kBoardEvents));
    ASSERT_TRUE(m.applied());
    auto calls = maskCalls(m.api);
    ASSERT_EQ(calls.size(), 24u);
    // Index 3 is the fourth mask call, for channel 4, the channel edited below. 0x003F has six
    // bits set, as many as the row has stars in its first mask columns.
    EXPECT_EQ(calls[3], "ql_set_trace_mask(0,0x103,0x8000,0x003F)");
    // One worker per board.
    EXPECT_EQ(dialog.monitor().boards()->workerCount(), 2u);

    // Registered before the click on Board Events, because that click opens the dialog and the
    // checks in this handler run while it is up.
    m.harness.onNextModal(kEmbeddedCaption, [&](WindowDriver& e) {
        EXPECT_EQ(e.text(EmbeddedDebugDialog::kText).toStdString(), kEmbeddedText);
        const auto rows = e.rows(EmbeddedDebugDialog::kGrid);
        ASSERT_EQ(rows.size(), 24u);
        EXPECT_EQ(rows[0], (QStringList{"1", "*", "*", "*", "*", "*", "*", " ", " "}));
        EXPECT_EQ(rows[23][0], "24");
        m.harness.screenshot(e.window(), "dialog137");
        // Chan of channel 4: Disp to Link off.
        m.api.clearCalls();
        // Column 0 holds the channel number; a double click there clears all six stars of the row
        // at once, and the mask's last argument goes from 0x003F to 0x0000.
        e.doubleClickCell(EmbeddedDebugDialog::kGrid, 3, 0);
        EXPECT_EQ(e.rows(EmbeddedDebugDialog::kGrid)[3], (QStringList{"4", " ", " ", " ", " ", " ", " ", " ", " "}));
        ASSERT_TRUE(m.applied());
        auto changed = maskCalls(m.api);
        // Searched for rather than indexed, so the test does not depend on how many mask calls one
        // edit causes or on their order.
        EXPECT_NE(std::find(changed.begin(), changed.end(), "ql_set_trace_mask(0,0x103,0x8000,0x0000)"), changed.end());
        // Its Eng cell, Debug On.
        m.api.clearCalls();
        e.selectCells(EmbeddedDebugDialog::kGrid, {{3, 8}});
        e.click(EmbeddedDebugDialog::kDebugOn);
        EXPECT_EQ(e.rows(EmbeddedDebugDialog::kGrid)[3][8], "*");
        ASSERT_TRUE(m.applied());
        changed = maskCalls(m.api);
        // Eng shows up in the third argument, 0x8000 becoming 0x8800, while the fourth stays
        // 0x0000 because the row was emptied before.
        EXPECT_NE(std::find(changed.begin(), changed.end(), "ql_set_trace_mask(0,0x103,0x8800,0x0000)"), changed.end());
        // Nothing selected: the box.
        m.harness.messages.expect(kNoItemsCaption, platform::ui::Answer::Ok, std::string(kNoItemsText));
        // The Eng cell was selected for Debug On; the selection is cleared so that Debug Off finds
        // nothing to work on.
        e.find<QTableWidget>(EmbeddedDebugDialog::kGrid)->clearSelection();
        e.click(EmbeddedDebugDialog::kDebugOff);
        m.harness.messages.verify();
        m.harness.screenshot(e.window(), "changed");
        e.click(EmbeddedDebugDialog::kDone);
    });
    d.click(TraceMonitorDialog::kBoardEvents);
    // Just Eng is left in the entry: the double click removed the other bits before Debug On added
    // this one.
    ASSERT_TRUE(m.harness.waitForModals());
    // The table lives on with the monitor.
    EXPECT_EQ(dialog.monitor().boards()->table()[3].mask, BoardBit::Eng);

    // Closing: every mask off, then the native API released; the workers joined.
    m.api.clearCalls();
    dialog.done(2);
    const auto off = m.api.calls();
    // 24 masks, one for each channel, and the release as the twenty-fifth call.
    ASSERT_EQ(off.size(), 25u);
    EXPECT_EQ(off[3], "ql_set_trace_mask(0,0x103,0x0000,0x0000)");
    EXPECT_EQ(off.back(), "ql_sys_release()");
    EXPECT_EQ(dialog.monitor().boards()->workerCount(), 0u);
}

TEST(TraceMonitorSidesTest, InitTapiShowsDialog136MeanwhileThenTheProviderRows)
{
    Monitor m;
    // All words start at zero and two get one bit each, different ones, so a word that lands in
    // the wrong grid row shows as a star in the wrong place.
    MaskConfig stored = filledMaskConfig(0);
    stored[1] = TspBit::Lamp;
    stored[kEngineeringWord] = TspBit::Eng;
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
        ASSERT_TRUE(key);
        std::vector<uint8_t> bytes(kMaskConfigBytes);
        std::memcpy(bytes.data(), stored.data(), bytes.size());
        ASSERT_TRUE(key->setBinary(kConfigValue, bytes));
    }
    m.script = [](FakeTapi& t) {
        admin::trace::testing::fiveDevices(t);
        // Keeps the set-up from finishing until the timer below clears the flag, which leaves time
        // to see the connecting window.
        t.holdOpen = true;
    };
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    bool connectingShown = false;
    // The click on Init TAPI returns after the set-up is over, so the window can be observed just
    // from a timer that fires while the click is still being handled.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The window may appear before the factory has made the client; without the test of m.tapi
        // the handler could go through a null pointer.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == kConnectingCaption && w->isVisible() && m.tapi) {
                connectingShown = true;
                m.harness.screenshot(w, "dialog136");
                m.tapi->holdOpen = false;
                watch.stop();
            }
    });
    watch.start();
    d.click(TraceMonitorDialog::kInitTapi);
    EXPECT_TRUE(connectingShown);
    ASSERT_NE(m.tapi, nullptr);
    // The rows of the three provider lines and "Unk"; the masks go out and the grid waits for
    // the reply.
    auto rows = d.rows(TraceMonitorDialog::kGrid);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "Unk");
    ASSERT_EQ(m.tapi->blocks.size(), 1u);
    EXPECT_TRUE(QApplication::overrideCursor() != nullptr);
    // Answers the outstanding request with result 0, upon which the wait cursor goes and the grid
    // shows the stored masks.
    m.tapi->reply(m.tapi->nextRequest, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    rows = d.rows(TraceMonitorDialog::kGrid);
    EXPECT_EQ(rows[0], (QStringList{"0", " ", " ", " ", " ", " ", " ", " ", " "}));
    EXPECT_EQ(rows[1], (QStringList{"1", "*", " ", " ", " ", " ", " ", " ", " "}));
    EXPECT_EQ(rows[3], (QStringList{"Unk", " ", " ", " ", " ", " ", " ", " ", "*"}));
    m.harness.screenshot(&dialog, "provider-rows");

    // A change goes out; closing saves the grid's masks as "config".
    d.doubleClickCell(TraceMonitorDialog::kGrid, 2, 8);
    // The edit sends a second block, and it too is answered before the grid is checked for the
    // star.
    ASSERT_EQ(m.tapi->blocks.size(), 2u);
    m.tapi->reply(m.tapi->nextRequest, 0);
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[2][8], "*");
    dialog.done(2);
    // The dialog is destroyed before the key is read, so anything it saves on the way out is in
    // the store by then.
    m.dialog.reset();
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    // A failed read becomes an empty vector, which the size check reports before any byte is
    // copied.
    const auto saved = key->readBinary(kConfigValue).valueOr({});
    ASSERT_EQ(saved.size(), kMaskConfigBytes);
    uint32_t line2 = 0;
    std::memcpy(&line2, saved.data() + 8, 4);
    EXPECT_EQ(line2, TspBit::Eng);
}

TEST(TraceMonitorSidesTest, InitTapiWithoutAServerShowsTheBoxAndKeepsUnk)
{
    Monitor m;
    // The start-up itself fails here; the message box shows the same code in hexadecimal.
    m.script = [](FakeTapi& t) { t.initResult = LINEERR_NODRIVER; };
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    m.harness.messages.expect("Quillan", platform::ui::Answer::Ok, "TAPI could not be started (0x80000043).");
    d.click(TraceMonitorDialog::kInitTapi);
    m.harness.messages.verify();
    const auto rows = d.rows(TraceMonitorDialog::kGrid);
    // With no provider lines to list, the grid keeps the single "Unk" row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Unk");
}

} // namespace
