// The configuration manager's window on the real library against the driver service with the
// demo's two boards, configured by the demo's own helper and loaded: what the window shows,
// saving, the device dialog with a re-order, removal of a board the machine lacks, undo and the
// close question, and a second copy of the program.

#include "admin/config/AllForm.h"

#include "platform/base/VersionInfo.h"
#include "platform/pipe/SingleInstance.h"
#include "platform/registry/Key.h"
#include "platform/ui/QtServices.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "sim/board/BoardLayout.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/LogicImage.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace admin::config;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace ui = platform::ui;
namespace support = tests::support;

namespace {

// The tests read and write this key directly, beside the window and the client program, so that a
// check does not rest on the window's own view of the store.
constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
// One board to a line. The tests expect sixteen ports on the first and eight on the second, which
// gives the channel ranges 1-16 and 17-24 used below.
constexpr const char* kMachine = "board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n";

// Collects the entries in list order, whatever is selected, so a comparison covers both what is
// offered and in which order.
QStringList items(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The version columns as the window renders the simulated block: BootMod, BaseSys, LCA, CPLD, NIM.
QStringList versionColumns(bool kwmr)
{
    namespace v = sim::board::versions;
    // The two NIM numbers share one byte: the shift binds tighter than the "or", so the high
    // number fills the upper four bits and the kind's number the lower four. High 1 with low 4
    // gives 0x14, shown as "14".
    const uint32_t nim = v::kNimHigh << 4 | (kwmr ? v::kNimKwmr : v::kNimKwx);
    // At least two digits, zero-filled and in upper case: 5 gives "05" and 0x1F gives "1F".
    // BootMod and BaseSys are plain decimal and do not go through here.
    auto hex = [](uint32_t value) { return QString("%1").arg(value, 2, 16, QChar('0')).toUpper(); };
    return {QString::number(v::kBootMod), QString::number(sim::images::application::kDefaultVersion),
            hex(sim::images::logic::kDefaultVersion), hex(v::kCpld), hex(nim)};
}

// An unreadable file and a file without the string both give an empty text. The loader's result is
// therefore asserted non-empty before it is compared with the window, as two empty texts would
// match.
std::string fileVersion(const std::string& path)
{
    auto info = platform::base::VersionInfo::readFile(path);
    return info.ok() ? info->query("\\StringFileInfo\\040904B0\\FileVersion").value_or("") : "";
}

// Each test starts a service of its own and finds the demo's configuration loaded. A fatal failure
// in SetUp keeps the test's body from running, so the bodies can rely on every step there.
class ConfigE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.start());
        ASSERT_TRUE(system.installImages());
        ASSERT_TRUE(system.installPrograms({"qlpcload", "qlpc", "qlpc_wdm"}));
        // The demo program writes the configuration into this test's own install root. It runs as
        // a child process, so its output is attached to the assertion to show why it failed.
        const auto configured = support::run(support::program("qlpcdemo"), {"configure", roots().installRoot()},
                                             system.clientOptions());
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto loaded = system.load();
        ASSERT_EQ(loaded.code, 0) << loaded.output;
        // No service provider in this library folder, whatever the build's lib/ holds.
        libraries = roots().base() + "/providers";
        std::filesystem::create_directories(libraries);
        // Set in this process before a test builds its form, because the form's provider lookup
        // runs here. The empty folder is what makes the "TSP" text "Not Installed".
        ASSERT_EQ(::setenv("QLPC_LIB_DIR", libraries.c_str(), 1), 0);
    }
    // The environment belongs to the whole process, so without this a later test would inherit a
    // folder meant for this one.
    void TearDown() override { ::unsetenv("QLPC_LIB_DIR"); }

    const support::TempRoots& roots() const { return daemon.roots(); }
    // A fresh library's view, in a child process.
    std::string client(const std::vector<std::string>& arguments)
    {
        // This has to be EXPECT: a fatal assertion returns without a value and does not compile in
        // a function that returns a string. After a failure the output is still handed back for
        // the caller's own check.
        const auto result = system.client(arguments);
        EXPECT_EQ(result.code, 0) << result.output;
        return result.output;
    }
    // Opened anew for each use and with full access, since one test creates a subkey through it.
    // It opens and does not create, so the key must already exist, as it does once SetUp has run.
    static platform::registry::Key key()
    {
        return platform::registry::Key::open(platform::registry::Hive::LocalMachine, kKey,
                                             platform::registry::Access::All)
            .value();
    }

    // The order of these two matters: the system is built from the service's roots, so the service
    // must be constructed first and destroyed last.
    tests::e2e::DaemonHarness daemon{kMachine};
    support::KwxSystem system{daemon.roots()};
    std::string libraries;
};

// The numbered steps build on one another: each starts from the settings and the board order the
// one before has left, so they cannot be re-ordered or run alone.
TEST_F(ConfigE2eTest, TheDemosSystemShownSavedAndReordered)
{
    // The form uses the device and the harness's services, so both are declared before it and
    // outlive it when the locals are destroyed in reverse order.
    GuiHarness harness;
    admin::LibraryKwxDevice device;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);

    // 1. The demo's system as it stands.
    auto rows = d.rows("Devices");
    ASSERT_EQ(rows.size(), 2u);
    // The first six columns come from the configuration and the remaining five are the version
    // texts, which is why each row is compared in two pieces.
    EXPECT_EQ(rows[0].mid(0, 6), (QStringList{"0", "QL000101", "KWX", "1-16", "Master", "Enabled"}));
    EXPECT_EQ(rows[0].mid(6), versionColumns(false));
    EXPECT_EQ(rows[1].mid(0, 6), (QStringList{"1", "QL000202", "KWMR", "17-24", "Slave", "Enabled"}));
    EXPECT_EQ(rows[1].mid(6), versionColumns(true));
    // The helper computes its NIM text from the simulation's own constants. These literals also
    // pin the two results, one for each kind of board.
    EXPECT_EQ(rows[0][10], "14");
    EXPECT_EQ(rows[1][10], "16");
    // The space at the end is part of the text, as it is in several of the switch names.
    EXPECT_EQ(d.text("Switch"), "Lucent 7400 ");
    const std::string loader = fileVersion(roots().installRoot() + "/bin/qlpcload");
    ASSERT_FALSE(loader.empty());
    EXPECT_EQ(d.text("Loader").toStdString(), loader);
    EXPECT_EQ(d.text("Driver").toStdString(), fileVersion(roots().installRoot() + "/bin/qlpc"));
    EXPECT_EQ(d.text("TSP"), "Not Installed");
    // The expected text is read from the store rather than written here, so the test does not
    // depend on one release. A missing value becomes empty and stops at the assertion.
    const std::string sdk = key().readString("SDK").valueOr("");
    ASSERT_FALSE(sdk.empty());
    EXPECT_EQ(d.text("SDK").toStdString(), sdk);
    EXPECT_EQ(d.text("Voice Bus Type"), "SCBus");
    EXPECT_EQ(d.text("Voice Bus Speed"), "4.096 MHz");
    EXPECT_TRUE(d.find<QCheckBox>("Auto Master Select")->isChecked());
    EXPECT_FALSE(d.find<QCheckBox>("PCM Translation")->isChecked());
    EXPECT_FALSE(d.find<QCheckBox>("Abort Load On Error")->isChecked());
    // The stored reference master is the timing master itself, which the list does not offer.
    EXPECT_EQ(d.text("Reference Master"), "None");
    // Device 0 is the Master and so is left out; device 1 is a Slave and is offered by its index.
    EXPECT_EQ(items(d.find<QComboBox>("Reference Master")), (QStringList{"None", "1"}));
    harness.screenshot(&form, "1-loaded");

    // 2. Bus settings and load options saved.
    d.choose("Voice Bus Speed", "8.192 MHz");
    d.choose("Voice Bus Type", "H100");
    d.setChecked("PCM Translation", true);
    d.setChecked("Abort Load On Error", true);
    ASSERT_TRUE(d.trigger("&File/&Save"));
    EXPECT_EQ(d.text("Message"), "Configuration has changed. Service must be restarted for changes to take effect.");
    EXPECT_EQ(d.foreground("Message"), QColor(Qt::red));
    // The service's view in numbers: H100 is bus type 2 and 8.192 MHz is speed 2. The reference is
    // -1 because the save writes the "None" that was shown, not the value stored before.
    EXPECT_NE(client({"system"}).find("system pbx 1 text ATT bus-type 2 bus-speed 2 pcm 1 reference -1 abort 1 auto 1"),
              std::string::npos);
    // The switch is only displayed by the window, so a save must leave its stored name as it was.
    EXPECT_EQ(key().readString("PBX Type").valueOr(""), "ATT");
    harness.screenshot(&form, "2-saved");

    // 3. Board 1 becomes the timing master.
    harness.onNextModal("Device Configuration - QL000202", [](WindowDriver& dialog) {
        dialog.choose("Timing", "Master");
        dialog.click("OK");
    });
    d.doubleClickRow("Devices", 1);
    // Checked before going on: if the dialog had not been handled, the rows below would still show
    // the old state and the failures would mislead.
    ASSERT_TRUE(harness.waitForModals());
    rows = d.rows("Devices");
    // One device holds Master at a time, so giving it to device 1 turns device 0 into a Slave
    // without its own dialog being opened.
    EXPECT_EQ(rows[0][4], "Slave");
    EXPECT_EQ(rows[1][4], "Master");
    // Nothing has been saved from the menu since the dialog closed: the dialog's OK has itself
    // written the timing of both devices.
    std::string devices = client({"devices"});
    EXPECT_NE(devices.find("device 0 QL000101 ports 16 timing 0 termination 1 present 1"), std::string::npos) << devices;
    EXPECT_NE(devices.find("device 1 QL000202 ports 8 timing 1 termination 1 present 1"), std::string::npos) << devices;
    auto* reference = d.find<QComboBox>("Reference Master");
    // The entries are read with the list open, as a user would see them. The roles have changed
    // places, so now only device 0 is offered.
    reference->showPopup();
    EXPECT_EQ(items(reference), (QStringList{"None", "0"}));
    reference->hidePopup();
    harness.screenshot(&form, "3-master");

    // 4. QL000101 the reference master, then QL000202 moved to the front.
    d.choose("Reference Master", "0");
    harness.messages.expect("Device Re-order", ui::Answer::Yes);
    harness.onNextModal("Device Configuration - QL000202", [](WindowDriver& dialog) {
        dialog.choose("Index", "0");
        dialog.click("OK");
    });
    d.doubleClickRow("Devices", 1);
    ASSERT_TRUE(harness.waitForModals());
    rows = d.rows("Devices");
    // The channels are numbered again in the new order: the eight ports now in front take 1-8 and
    // the sixteen behind them take 9-24.
    EXPECT_EQ(rows[0].mid(0, 4), (QStringList{"0", "QL000202", "KWMR", "1-8"}));
    EXPECT_EQ(rows[1].mid(0, 4), (QStringList{"1", "QL000101", "KWX", "9-24"}));
    EXPECT_NE(client({"owner", "1"}).find("owner 0 0"), std::string::npos);
    // The reference belongs to the board and not to the position: QL000101 was chosen at index 0
    // and is now at 1. The spaces in the pattern keep a longer number such as 10 from matching.
    EXPECT_NE(client({"system"}).find(" reference 1 "), std::string::npos);
    devices = client({"devices"});
    EXPECT_NE(devices.find("device 1 QL000101"), std::string::npos) << devices;
    EXPECT_EQ(d.text("Reference Master"), "1");
    harness.screenshot(&form, "4-reordered");
    harness.messages.verify();
}

TEST_F(ConfigE2eTest, ABoardTheMachineLacksIsMarkedAndRemoved)
{
    // 5. A third board in the store only.
    {
        // Written before the form exists, so that the form's first load already finds it. The
        // machine description has no such serial, which makes the board absent.
        auto ghost = key().createSubKey("Board 0QL000303").value();
        ASSERT_TRUE(ghost.setDword("Timing", 0).ok());
        ASSERT_TRUE(ghost.setDword("Bus Termination", 0).ok());
        // Index 2 puts it behind the two real boards, and its eight ports take channels 25 to 32,
        // following on from 24. The ranges of the real boards are thus unaffected.
        ASSERT_TRUE(ghost.setDword("LogicalId", 2).ok());
        for (uint32_t port = 0; port < 8; ++port)
            ASSERT_TRUE(ghost.setDword("Map" + std::to_string(port), 25 + port).ok());
    }
    GuiHarness harness;
    // The notice comes up while the form is loading, so the answer has to be waiting before the
    // form is built.
    harness.messages.expect("General Message ", ui::Answer::Ok);
    admin::LibraryKwxDevice device;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    auto rows = d.rows("Devices");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].mid(0, 4), (QStringList{"2", "QL000303", "KWX", "25-32"}));
    // An absent board cannot be asked for versions, so all five columns hold a dash.
    EXPECT_EQ(rows[2].mid(6), (QStringList{"-", "-", "-", "-", "-"}));
    auto* list = d.find<ui::ReportList>("Devices");
    // The icon is the mark for a missing board; a board that is present has none.
    EXPECT_FALSE(list->topLevelItem(2)->icon(0).isNull());
    EXPECT_TRUE(list->topLevelItem(0)->icon(0).isNull());
    harness.screenshot(&form, "5-absent");

    // Delete on a present board does nothing. No question is scripted for it, and the row count
    // stays at three.
    list->selectRow(0);
    d.key("Devices", Qt::Key_Delete);
    EXPECT_EQ(d.rows("Devices").size(), 3u);
    harness.messages.expect("Device Deletion", ui::Answer::Yes);
    list->selectRow(2);
    d.key("Devices", Qt::Key_Delete);
    rows = d.rows("Devices");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "1-16");
    EXPECT_EQ(rows[1][3], "17-24");
    // Checked in three places: the window's rows, the store itself, and a fresh process that reads
    // the devices again.
    EXPECT_FALSE(key().openSubKey("Board 0QL000303").ok());
    const std::string devices = client({"devices"});
    EXPECT_EQ(devices.find("QL000303"), std::string::npos) << devices;
    // The two are the notice from the first load and the deletion question.
    EXPECT_EQ(harness.messages.shown().size(), 2u) << "the reload after the removal finds nothing missing";
    harness.screenshot(&form, "5-removed");
}

TEST_F(ConfigE2eTest, UndoAndTheCloseQuestion)
{
    GuiHarness harness;
    admin::LibraryKwxDevice device;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);

    // 6. Undo restores the stored values.
    d.choose("Voice Bus Speed", "2.048 MHz");
    ASSERT_TRUE(d.trigger("&Edit/Undo System Changes"));
    EXPECT_EQ(d.text("Voice Bus Speed"), "4.096 MHz");
    EXPECT_FALSE(form.manager().unsaved());

    // One pending edit serves both refused closes and the Yes after them, so neither refusal may
    // drop it.
    d.choose("Voice Bus Speed", "8.192 MHz");
    // The question can be turned down by its Cancel button or by closing its own window. Both must
    // keep the form open and the edit in place.
    for (const bool closeBox : {false, true}) {
        harness.onNextModal("Unsaved Changes", [closeBox](WindowDriver& dialog) {
            if (closeBox)
                dialog.window()->close();
            else
                dialog.click("Cancel");
        });
        form.close();
        ASSERT_TRUE(harness.waitForModals());
        EXPECT_TRUE(form.isVisible()) << closeBox;
        EXPECT_EQ(d.text("Voice Bus Speed"), "8.192 MHz");
    }
    harness.screenshot(&form, "6-kept");
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("Yes"); });
    form.close();
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_FALSE(form.isVisible());
    EXPECT_NE(client({"system"}).find(" bus-speed 2 "), std::string::npos);

    // The same form is used again after being closed. The speed stored is still 2, from the Yes
    // above, which shows that No has written nothing.
    form.show();
    d.choose("Voice Bus Speed", "2.048 MHz");
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("No"); });
    form.close();
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_FALSE(form.isVisible());
    EXPECT_NE(client({"system"}).find(" bus-speed 2 "), std::string::npos);
}

TEST_F(ConfigE2eTest, ASecondCopyIsRefused)
{
    // 7. This process holds the lock as a first copy would.
    auto first = platform::pipe::SingleInstance::acquire("DualStartPrevent");
    ASSERT_TRUE(first.ok());
    const std::string record = roots().base() + "/boxes.txt";
    support::SpawnOptions options = system.clientOptions();
    // Qt's offscreen platform needs no display. The harness cannot reach message boxes in another
    // process, so that process writes them to the record file instead.
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["QLPC_UI_RECORD"] = record;
    auto second = support::Process::spawn(support::program("KWXConfig"), {}, options);
    // Makes sure that a process was started at all before its exit code is given any meaning.
    ASSERT_GT(second.pid(), 0);
    // A window would keep it running.
    EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1) << second.output();
    std::ifstream in(record);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The expected line is built with the library's own function, so the record's format is not
    // repeated here.
    EXPECT_EQ(line, ui::recordLine({"Error ",
                                    "An instance of the configuration program is already running.  You cannot start "
                                    "another.",
                                    ui::Icon::Error, ui::Buttons::Ok}));
    // One box and no more: a second line would mean the program had gone on after the refusal.
    EXPECT_FALSE(std::getline(in, line));
}

} // namespace
