// The configuration manager's window offscreen over the scripted library: its controls, the
// administrator rule, editing and saving, undo, the close question, the device dialog with a
// re-order, removal, help and the about box.

#include "admin/config/AllForm.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/registry/Key.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace admin::config;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace ui = platform::ui;

namespace {

constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

FakeBoard board(uint32_t serial, uint32_t ports, uint32_t firstChannel, uint32_t timing = 0, bool present = true)
{
    FakeBoard b;
    b.serial = serial;
    b.ports = ports;
    b.timing = timing;
    b.present = present;
    b.termination = 1;
    b.kind = ports == 8 ? KWX_KIND_KWMR : KWX_KIND_KWX;
    for (uint32_t p = 0; p < ports; ++p)
        b.map[p] = firstChannel + p;
    return b;
}

QStringList items(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

class AllFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setString("QLPCPATH", roots.installRoot()).ok());
        ASSERT_TRUE(key->setString("SDK", "4.2.0.0").ok());
        environment.fileVersion = [](const std::string& path) -> std::optional<std::string> {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, "/qlpc") == 0)
                return "4.2.0.7";
            return std::nullopt;
        };
        environment.providerLibrary = [] { return std::string(); };
        environment.isAdministrator = [] { return true; };
        fake.addBoard(board(ql(101), 16, 1, timing::kMaster));
        fake.addBoard(board(ql(202), 8, 17));
    }
    // A menu item by its name; a missing one fails the test (and gives a stand-in).
    QAction* action(QWidget* window, const char* name)
    {
        if (auto* found = window->findChild<QAction*>(name))
            return found;
        ADD_FAILURE() << "no menu item " << name;
        return &m_missing;
    }
    QAction m_missing{"missing"};

    tests::support::TempRoots roots;
    GuiHarness harness;
    FakeKwxDevice fake;
    Environment environment;
};

TEST_F(AllFormTest, TheWindowAndItsControls)
{
    fake.addBoard(board(ql(303), 4, 25, 0, false));
    harness.messages.expect("General Message ", ui::Answer::Ok);
    AllForm form(fake, harness.services(), environment);
    form.setManualTicks(true);
    form.show();
    WindowDriver d(&form);

    EXPECT_EQ(form.windowTitle(), "KWX(tm)/KWMR(tm) Configuration");
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a fixed border";
    EXPECT_EQ(d.find<QGroupBox>("System Setup and Status")->title(), "System Setup and Status");
    EXPECT_EQ(d.find<QGroupBox>("Version")->toolTip(), "Software version information.");
    EXPECT_EQ(items(d.find<QComboBox>("Voice Bus Type")), (QStringList{"SCBus", "H100"}));
    EXPECT_EQ(items(d.find<QComboBox>("Voice Bus Speed")), (QStringList{"2.048 MHz", "4.096 MHz", "8.192 MHz"}));
    EXPECT_EQ(d.text("Voice Bus Speed"), "4.096 MHz");
    EXPECT_EQ(items(d.find<QComboBox>("Reference Master")), (QStringList{"None", "1", "2"}));
    EXPECT_EQ(d.text("PCM Translation"), "PCM Translation            ");
    EXPECT_EQ(d.find<QCheckBox>("Abort Load On Error")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d.find<QCheckBox>("Auto Master Select")->toolTip(), "Check to auto-select KWX as voice bus master.");
    EXPECT_EQ(d.text("Switch"), "Lucent 7400 ");
    EXPECT_EQ(d.text("SDK"), "4.2.0.0");
    EXPECT_EQ(d.text("Driver"), "4.2.0.7");
    EXPECT_EQ(d.text("Loader"), "Unknown");
    EXPECT_EQ(d.text("TSP"), "Not Installed");
    EXPECT_EQ(d.text("Service Status"), "Stopped");
    EXPECT_EQ(d.text("Message"), "");

    auto* list = d.find<ui::ReportList>("Devices");
    ASSERT_NE(list, nullptr);
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"ID  ", "Serial Number", "Type", "Channels", "Timing", "Bus Term", "BootMod",
                                    "BaseSys", "LCA", "CPLD", "NIM"}));
    const auto rows = d.rows("Devices");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].mid(0, 6), (QStringList{"0", "QL000101", "KWX", "1-16", "Master", "Enabled"}));
    EXPECT_EQ(rows[1].mid(0, 6), (QStringList{"1", "QL000202", "KWMR", "17-24", "Slave", "Enabled"}));
    EXPECT_EQ(rows[2].mid(6), (QStringList{"-", "-", "-", "-", "-"}));
    EXPECT_TRUE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(list->topLevelItem(2)->icon(0).isNull()) << "the exclamation mark";

    // The service commands wait for the first poll; the report prints from the start.
    for (const char* name : {"Stop Service", "Start Service"})
        EXPECT_FALSE(d.enabled(name)) << name;
    for (const char* name : {"Print Configuration", "About Tovex"})
        EXPECT_TRUE(d.enabled(name)) << name;
    for (const char* name : {"Print Configuration", "Stop Service", "Start Service", "About Tovex"})
        EXPECT_FALSE(d.find<QToolButton>(name)->icon().isNull()) << name << ": its glyph";
    for (const char* name : {"Print Preview", "Start", "Stop"})
        EXPECT_FALSE(action(&form, name)->isEnabled()) << name;
    for (const char* name : {"Print...", "Print Setup...", "Printer Font...", "Service"})
        EXPECT_TRUE(action(&form, name)->isEnabled()) << name;
    EXPECT_EQ(form.pollTicker().interval(), 100);
    form.pollTicker().fireForTest();
    EXPECT_TRUE(d.enabled("Start Service"));
    EXPECT_TRUE(action(&form, "Start")->isEnabled());
    EXPECT_FALSE(d.enabled("Stop Service"));
    harness.screenshot(&form);
}

TEST_F(AllFormTest, ANonAdministratorSeesButCannotChange)
{
    environment.isAdministrator = [] { return false; };
    AllForm form(fake, harness.services(), environment);
    form.show();
    WindowDriver d(&form);
    for (const char* name : {"Devices", "Abort Load On Error", "Auto Master Select", "PCM Translation",
                             "Voice Bus Type", "Voice Bus Speed", "Reference Master"})
        EXPECT_FALSE(d.enabled(name)) << name;
    EXPECT_FALSE(action(&form, "Save")->isEnabled());
    EXPECT_FALSE(action(&form, "Undo System Changes")->isEnabled());
    // Everything else stays as for an administrator.
    for (const char* name : {"About Tovex", "Version", "System Setup and Status"})
        EXPECT_TRUE(d.enabled(name)) << name;
    for (const char* name : {"Exit", "Help Topics", "About..."})
        EXPECT_TRUE(action(&form, name)->isEnabled()) << name;
    harness.screenshot(&form);
}

TEST_F(AllFormTest, EditSaveUndoAndTheCloseQuestion)
{
    AllForm form(fake, harness.services(), environment);
    form.show();
    WindowDriver d(&form);
    EXPECT_FALSE(action(&form, "Undo System Changes")->isEnabled());

    d.choose("Voice Bus Speed", "8.192 MHz");
    d.choose("Voice Bus Type", "H100");
    d.setChecked("PCM Translation", true);
    EXPECT_TRUE(form.manager().unsaved());
    ASSERT_TRUE(d.trigger("&File/&Save"));
    EXPECT_EQ(d.text("Message"), "Configuration has changed. Service must be restarted for changes to take effect.");
    EXPECT_EQ(d.foreground("Message"), QColor(Qt::red));
    EXPECT_EQ(fake.system().busSpeed, 2u);
    EXPECT_EQ(fake.system().busType, 2u);
    EXPECT_EQ(fake.system().pcmTranslation, 1u);
    harness.screenshot(&form, "saved");

    // Undo: the stored values again.
    d.choose("Voice Bus Speed", "2.048 MHz");
    ASSERT_TRUE(d.trigger("&Edit/Undo System Changes"));
    EXPECT_EQ(d.text("Voice Bus Speed"), "8.192 MHz");
    EXPECT_FALSE(form.manager().unsaved());

    // Closing with an edit: Cancel and the dialog's close box keep the window and the edit.
    d.setChecked("Abort Load On Error", true);
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) {
        EXPECT_EQ(dialog.text("Question"), "Save changes?");
        dialog.click("Cancel");
    });
    form.close();
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_TRUE(form.isVisible());
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.window()->close(); });
    form.close();
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(d.find<QCheckBox>("Abort Load On Error")->isChecked());
    EXPECT_EQ(fake.system().abortLoadOnError, 0u);
    // No: closed, nothing written.
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("No"); });
    ASSERT_TRUE(d.trigger("&File/E&xit"));
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(fake.system().abortLoadOnError, 0u);
}

TEST_F(AllFormTest, TheDeviceDialogReordersAndDeleteRemovesAnAbsentBoard)
{
    fake.addBoard(board(ql(303), 4, 25, 0, false));
    harness.messages.expect("General Message ", ui::Answer::Ok);
    AllForm form(fake, harness.services(), environment);
    form.show();
    WindowDriver d(&form);
    d.choose("Reference Master", "1");

    // Row 1 to Master: row 0 becomes Slave.
    harness.onNextModal("Device Configuration - QL000202", [](WindowDriver& dialog) {
        EXPECT_TRUE(dialog.enabled("Index"));
        EXPECT_EQ(dialog.text("Timing"), "Slave");
        EXPECT_TRUE(dialog.find<QCheckBox>("Bus Terminate")->isChecked());
        dialog.choose("Timing", "Master");
        dialog.click("OK");
    });
    d.doubleClickRow("Devices", 1);
    ASSERT_TRUE(harness.waitForModals());
    EXPECT_EQ(d.rows("Devices")[0][4], "Slave");
    EXPECT_EQ(d.rows("Devices")[1][4], "Master");
    EXPECT_EQ(fake.board(0).timing, timing::kSlave);
    // The reference master chosen before is now the timing master: the combo says None, as saved.
    EXPECT_EQ(d.text("Reference Master"), "None");
    EXPECT_EQ(fake.system().referenceMaster, -1);

    // Row 1 to index 0: asked, then re-ordered and renumbered. A No first puts the index back.
    harness.messages.expect("Device Re-order", ui::Answer::No);
    harness.messages.expect("Device Re-order", ui::Answer::Yes);
    harness.messages.expect("General Message ", ui::Answer::Ok);
    harness.onNextModal("Device Configuration - QL000202", [](WindowDriver& dialog) {
        dialog.choose("Index", "0");
        EXPECT_EQ(dialog.text("Index"), "1");
        dialog.choose("Index", "0");
        EXPECT_EQ(dialog.text("Index"), "0");
        dialog.click("OK");
    });
    d.doubleClickRow("Devices", 1);
    ASSERT_TRUE(harness.waitForModals());
    auto rows = d.rows("Devices");
    EXPECT_EQ(rows[0].mid(0, 4), (QStringList{"0", "QL000202", "KWMR", "1-8"}));
    EXPECT_EQ(rows[1].mid(0, 4), (QStringList{"1", "QL000101", "KWX", "9-24"}));
    harness.screenshot(&form, "reordered");

    // Delete on a present row: nothing. On the absent one: asked, removed.
    d.find<ui::ReportList>("Devices")->selectRow(0);
    d.key("Devices", Qt::Key_Delete);
    EXPECT_EQ(d.rows("Devices").size(), 3u);
    harness.messages.expect("Device Deletion", ui::Answer::Yes);
    d.find<ui::ReportList>("Devices")->selectRow(2);
    d.key("Devices", Qt::Key_Delete);
    rows = d.rows("Devices");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(fake.boardCount(), 2u);
    harness.messages.verify();
}

TEST_F(AllFormTest, HelpAndAbout)
{
    AllForm form(fake, harness.services(), environment);
    form.show();
    WindowDriver d(&form);
    ASSERT_TRUE(d.trigger("&Help/&Help Topics"));
    d.key("Voice Bus Type", Qt::Key_F1);
    const std::string page = roots.installRoot() + "/docs/KWXCONFIGHELPFILE.hlp";
    EXPECT_EQ(harness.help.files(), (std::vector<std::string>{page, page}));

    harness.onNextModal("About KWX/KWMR Configuration", [](WindowDriver& about) {
        bool found = false;
        for (QLabel* label : about.window()->findChildren<QLabel*>())
            found = found || label->text() == QString("Version %1").arg(QLPC_TEST_FILE_VERSION);
        EXPECT_TRUE(found);
        about.click(1);
    });
    d.click("About Tovex");
    ASSERT_TRUE(harness.waitForModals());
}

} // namespace
