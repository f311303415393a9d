// The library's windows on Qt, offscreen: the sheet through TUISPI_lineConfigDialog, the
// copy-ports dialog, a call from another thread, the library's exports, and a plain program
// without a QApplication that the library makes one for.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "platform/ui/Dialog.h"

#include <fstream>
#include <thread>

#include "platform/tapi/Constants.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/pages/KeyMap.h"
#include "tsp/ui/qt/QtShell.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// Runs UiTest's setup with the real Qt shell in place of the scripted one; the harness drives the
// windows and takes the message boxes.
class GuiTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base goes first because it installs the scripted shell, which the last line here
        // then replaces.
        UiTest::SetUp();
        QtShell::instance()->setMessages(&harness.messages);
        Library::instance().setShell(QtShell::instance());
    }
    void TearDown() override
    {
        // The Qt shell outlives the test while the harness does not, so its pointer to
        // harness.messages is cleared before the harness is destroyed.
        QtShell::instance()->setMessages(nullptr);
        UiTest::TearDown();
    }
    GuiHarness harness;
};

TEST_F(GuiTest, TheSheetOfALineThroughTheTabBar)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    harness.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        EXPECT_EQ(d.tabs(), (QStringList{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        EXPECT_EQ(d.text(1015), "100");
        EXPECT_EQ(d.text(1016), "4000");
        EXPECT_EQ(d.text(1017), "");
        EXPECT_EQ(d.text(1057), "Status");
        EXPECT_FALSE(d.enabled("Apply"));
        d.clear(1016);
        // 15 is accepted while typing; the multiple-of-10 rule is applied when the page is left,
        // so the complaint comes at the tab change.
        d.type(1016, "15");
        EXPECT_EQ(d.text(1057).toStdString(),
                  "This is the time in ms to wait for a valid ring back signal before the TSP determines an outbound "
                  "answer collision.  The call will go to the connected state.");
        // The box has to be expected before the tab change that raises it. The change is then
        // refused: Station stays in front and the focus returns to the edit at fault.
        harness.messages.expect("KWX Configuration", 1, "Please enter a multiple of 10");
        d.selectTab("About KWX");
        EXPECT_EQ(d.currentTab(), "Station");
        EXPECT_EQ(QApplication::focusWidget(), d.find(1016));
        d.clear(1016);
        d.type(1016, "5000");
        d.clear(1015);
        // Ten digits are typed and nine kept, which leaves one unit of the ten-unit field at 64
        // for the closing zero.
        d.type(1015, "1234567890");
        EXPECT_EQ(d.text(1015), "123456789");
        d.clear(1015);
        d.type(1015, "4003");
        d.type(1017, "#41");
        d.type(1018, "#42");
        EXPECT_TRUE(d.enabled("Apply"));
        // Apply writes to the registry while the sheet is still open, which is why the stored text
        // can be checked here, before OK.
        d.click("Apply");
        EXPECT_FALSE(d.enabled("Apply"));
        EXPECT_EQ(textOf(stored(3), 64, 10), u"4003");
        d.selectTab("About KWX");
        EXPECT_EQ(d.currentTab(), "About KWX");
        harness.screenshot(d.window(), "about");
        d.click(1);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), 0);
    EXPECT_TRUE(harness.waitForModals());
    std::vector<uint8_t> expected = record;
    // The fields lie end to end: ten units from 64 end at 84, the word there ends at 88, and
    // sixteen units from 88 end at 120. Comparing the whole record also shows that nothing else
    // was changed.
    putText(expected, 64, 10, u"4003");
    // This time is stored in ms as typed, unlike the Board page's pause, where 3000 is stored as
    // 300.
    putWord(expected, 84, 5000);
    putText(expected, 88, 16, u"#41");
    putText(expected, 120, 16, u"#42");
    std::vector<uint8_t> written = stored(3);
    ASSERT_EQ(written.size(), expected.size());
    putWord(written, 0, 0);
    putWord(expected, 0, 0);
    EXPECT_EQ(written, expected);
}

TEST_F(GuiTest, TheBoardAndCallPagesThroughTheirWidgets)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    harness.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        ASSERT_TRUE(d.selectTab("Board"));
        EXPECT_EQ(d.text(1002), "2000");
        EXPECT_EQ(d.text(1005), "100");
        EXPECT_EQ(d.text(1007), "50");
        EXPECT_EQ(d.text(1062), "Note: Time is input in milliseconds with a resolution of 10 ms.");
        harness.screenshot(d.window(), "board");
        d.clear(1002);
        d.type(1002, "3000");
        EXPECT_EQ(d.text(1062), "The time in ms which elapses when a comma appears in the dial string.");
        ASSERT_TRUE(d.selectTab("Call"));
        EXPECT_EQ(d.text(1044), "4");
        EXPECT_EQ(d.text(1046), "50");
        EXPECT_TRUE(d.find<QAbstractButton>(1055)->isChecked());
        harness.screenshot(d.window(), "call");
        d.click(1055);
        EXPECT_FALSE(d.find<QAbstractButton>(1055)->isChecked());
        EXPECT_EQ(d.text(1056), "Check for Sorvex call analysis. Leave unchecked for Basic call analysis.");
        d.clear(1046);
        // 55 ms would be 5.5 of the 10 ms units that this field is stored in, so the page refuses
        // it; the 60 typed below becomes 6.
        d.type(1046, "55");
        harness.messages.expect("KWX Configuration", 1, "Please enter a multiple of 10");
        d.selectTab("About KWX");
        EXPECT_EQ(d.currentTab(), "Call");
        EXPECT_EQ(QApplication::focusWidget(), d.find(1046));
        d.clear(1046);
        d.type(1046, "60");
        d.clear(1044);
        d.type(1044, "5");
        d.click(1);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), 0);
    EXPECT_TRUE(harness.waitForModals());
    std::vector<uint8_t> expected = record;
    // Times are stored in 10 ms units: 3000 becomes 300 and 60 becomes 6. The 5 from 1044 is
    // stored as it is, and the cleared check box as 0.
    putWord(expected, 20, 300);
    putWord(expected, 40, 5);
    putWord(expected, 48, 6);
    putWord(expected, 56, 0);
    std::vector<uint8_t> written = stored(3);
    ASSERT_EQ(written.size(), expected.size());
    putWord(written, 0, 0);
    putWord(expected, 0, 0);
    EXPECT_EQ(written, expected);
}

QStringList itemsOf(WindowDriver& d, int id)
{
    // The list of that id (the Board page's pause edit is a 1002 too).
    QStringList items;
    // Ids are the widgets' object names. Asking for QListWidget skips the edit with the same id;
    // lists are read whether or not their page is visible.
    for (auto* list : d.window()->findChildren<QListWidget*>(QString::number(id)))
        for (int r = 0; r < list->count(); ++r)
            items << list->item(r)->text();
    return items;
}

TEST_F(GuiTest, TheTonesPageThroughItsWidgets)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    harness.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        ASSERT_TRUE(d.selectTab("Tones"));
        // The two lists split the five tones between them: the right one holds those defined in
        // the record, the left those that can still be added.
        EXPECT_EQ(itemsOf(d, 1002), (QStringList{"Beep", "Disconnect 1", "Disconnect 2"}));
        EXPECT_EQ(itemsOf(d, 1001), (QStringList{"CNG Tone", "CED Tone"}));
        EXPECT_FALSE(d.visible(1061));
        harness.screenshot(d.window(), "tones");
        // The tone's fields stay hidden until a row of the right-hand list is selected, and they
        // hide again when a row on the left is selected instead.
        d.selectRows(1002, {0});
        EXPECT_TRUE(d.visible(1061));
        EXPECT_EQ(d.text(1020), "Amplitude 1");
        EXPECT_EQ(d.text(1011), "-10");
        EXPECT_FALSE(d.visible(1009));
        harness.screenshot(d.window(), "tones-beep");
        // A validator's refusal: the text stays.
        d.type(1061, "-");
        EXPECT_EQ(d.text(1061), "500");
        d.clear(1012);
        // This -3 does not last: Beep is deleted further down and the defaults are restored, so
        // the amplitude is typed again before OK.
        d.type(1012, "-3");
        d.selectRows(1001, {0});
        EXPECT_FALSE(d.visible(1061));
        d.click(1003);
        EXPECT_EQ(itemsOf(d, 1002).size(), 4);
        // The add leaves nothing selected in either list, so a second click has no tone to take,
        // and neither has the delete after it.
        harness.messages.expect("KWX Configuration", 1, "Select an item to add from Left-Hand list.");
        d.click(1003);
        harness.messages.expect("KWX Configuration", 1, "Select an item to delete from Right-Hand list.");
        d.click(1004);
        d.selectRows(1001, {0});
        d.click(1003);
        // CED was the last tone on the left. An empty list gets this message instead of the
        // request to select an item.
        harness.messages.expect("Info!", 1, "All Tones have been defined!");
        d.click(1003);
        // Five tones are defined by now. Each delete moves the rest up, so row 0 is the next one
        // every time.
        for (int i = 0; i < 5; ++i) {
            d.selectRows(1002, {0});
            d.click(1004);
        }
        harness.messages.expect("Info!", 1, "All Tones have been deleted!");
        d.click(1004);
        harness.screenshot(d.window(), "tones-none");
        // Back to the defaults (this page's button: every page has a 1000), CNG added again.
        for (QWidget* w : d.window()->findChildren<QWidget*>("1000"))
            if (w->isVisible())
                d.click(w);
        d.selectRows(1001, {0});
        d.click(1003);
        EXPECT_EQ(itemsOf(d, 1002), (QStringList{"Beep", "Disconnect 1", "Disconnect 2", "CNG Tone"}));
        d.selectRows(1002, {0});
        d.clear(1012);
        d.type(1012, "-3");
        d.click(1);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), 0);
    EXPECT_TRUE(harness.waitForModals());
    const std::vector<uint8_t> written = stored(3);
    EXPECT_EQ(static_cast<int32_t>(wordOf(written, 168)), -3);
    // The 3 counts Disconnect 1, Disconnect 2 and CNG. Beep is not among them: it has fields of
    // its own before the table, such as the amplitude at 168.
    EXPECT_EQ(wordOf(written, 172), 3u);
    // CNG was added last. With entries of 40 bytes from 196, the third begins at 196 + 2 * 40 =
    // 276, and its first word is 18, the number given to AddTone for CNG in the next test.
    EXPECT_EQ(wordOf(written, 196 + 80), 18u);
}

// A kind-2 line with one stray CNG entry: no beep, nothing to add, the resets of its kind.
TEST_F(GuiTest, AKindTwoLinesPagesThroughTheirWidgets)
{
    std::vector<uint8_t> record;
    {
        // The same 0x10001 goes to installProvider below as the version word, so the record and
        // the registry agree.
        provider::CDevConfig config(0, 2, 0x10001);
        ASSERT_EQ(config.ReadStored(golden(1, 2)), 1);
        ASSERT_EQ(config.Open(), 1);
        // The tone goes in between Open and Close, and the bytes are taken after Close(1), so the
        // record includes it. Its 1100 is what 1061 shows on the Tones page.
        ASSERT_EQ(config.AddTone(18, 1100, 0, 250, 0, 0, 50, 0, 250, 0), 1);
        ASSERT_EQ(config.Close(1), 1);
        record = config.StoredBytes();
    }
    installProvider(24, &record, 0x10001);
    answerProviderId(2, 2, 24);
    // Several pages have a control with the same id; the visible one belongs to the page in front.
    // Null if there is none.
    const auto visible = [](WindowDriver& d, int id) -> QWidget* {
        for (QWidget* w : d.window()->findChildren<QWidget*>(QString::number(id)))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    harness.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        ASSERT_TRUE(d.selectTab("Board"));
        d.click(visible(d, 1000));
        EXPECT_EQ((QStringList{d.text(1002), d.text(1005), d.text(1007)}), (QStringList{"2000", "0", "0"}));
        ASSERT_TRUE(d.selectTab("Call"));
        d.click(visible(d, 1000));
        EXPECT_EQ((QStringList{d.text(1044), d.text(1045), d.text(1046), d.text(1047)}),
                  (QStringList{"4", "0", "0", "0"}));
        EXPECT_FALSE(d.find<QAbstractButton>(1055)->isChecked());
        ASSERT_TRUE(d.selectTab("Tones"));
        EXPECT_EQ(itemsOf(d, 1002), (QStringList{"CNG Tone"}));
        EXPECT_EQ(itemsOf(d, 1001), (QStringList{"CED Tone", "Disconnect 1", "Disconnect 2"}));
        // The left list has three tones, yet none may be added to a line of this kind, so the
        // button is disabled.
        EXPECT_FALSE(d.enabled(1003));
        harness.screenshot(d.window(), "tones-kind2");
        d.selectRows(visible(d, 1002), {0});
        EXPECT_EQ(d.text(1061), "1100");
        d.click(1004);
        EXPECT_TRUE(itemsOf(d, 1002).isEmpty());
        // The reset leaves the right-hand list empty, as this kind has no tones by default, and
        // CNG stays on the left.
        d.click(visible(d, 1000));
        EXPECT_TRUE(itemsOf(d, 1002).isEmpty());
        EXPECT_EQ(itemsOf(d, 1001), (QStringList{"CNG Tone", "CED Tone", "Disconnect 1", "Disconnect 2"}));
        d.click("Apply");
        d.click(1);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), 0);
    EXPECT_TRUE(harness.waitForModals());
    const std::vector<uint8_t> written = stored(3);
    EXPECT_EQ(wordOf(written, 156), 6u);
    for (size_t at : {160, 164, 168})
        EXPECT_EQ(wordOf(written, at), 0u) << at;
    EXPECT_EQ(wordOf(written, 172), 0u);
    EXPECT_EQ(wordOf(written, 24), 0u); // the kind's board defaults, stored
}

// Every integration's key page on Qt: its buttons where the template puts them through the
// font's dialog units, each edit beside its button.
TEST_F(GuiTest, EveryKeyPageThroughItsWidgets)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    for (uint32_t integration = 1; integration <= 7; ++integration) {
        SCOPED_TRACE("integration " + std::to_string(integration));
        Library::instance().resetForTest(NativeApi{[](uint32_t* channels) {
                                                       *channels = 24;
                                                       return 101;
                                                   },
                                                   [integration](uint16_t* v) {
                                                       *v = static_cast<uint16_t>(integration);
                                                       return 101;
                                                   }});
        Library::instance().setShell(QtShell::instance());
        store(3, golden(integration, 1));
        // A page object made here supplies the expected layout. It must outlive the script, which
        // refers to layout and runs inside the call at the end of the pass.
        const auto page = makeKeyMapPage(integration);
        const KeyMapLayout& layout = page->layout();
        harness.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
            ASSERT_TRUE(d.selectTab(QString::fromStdString(layout.caption)));
            QWidget* first = d.find(layout.keys.front().button);
            ASSERT_TRUE(first);
            // Other pages use some of the same ids: the key page's own controls.
            QWidget* holder = first->parentWidget();
            const auto own = [&](int id) { return holder->findChild<QWidget*>(QString::number(id)); };
            // Dialog units depend on the font, so the template's positions are converted with the
            // font of the page itself.
            const platform::ui::DialogUnits units(holder->font());
            for (const auto& key : layout.keys) {
                QWidget* button = own(key.button);
                QWidget* edit = own(key.edit);
                ASSERT_TRUE(button && edit) << key.index;
                EXPECT_EQ(button->geometry(), units.toPixels(QRect(key.x, key.y, key.width, key.height))) << key.index;
                int x = 0, y = 0;
                layout.editRect(key, x, y);
                EXPECT_EQ(edit->geometry(), units.toPixels(QRect(x, y, layout.editWidth, layout.editHeight)))
                    << key.index;
                EXPECT_FALSE(edit->geometry().intersects(button->geometry())) << key.index;
            }
            EXPECT_EQ(d.text(own(layout.keys.front().button)), "Call App");
            EXPECT_EQ(d.text(own(layout.keys.front().edit)), "100");
            EXPECT_FALSE(d.enabled(2001)); // the keypad's "1"
            if (integration == 2) {
                EXPECT_EQ(d.text(1203), "Not Used");
                EXPECT_FALSE(d.enabled(1203));
                EXPECT_FALSE(d.enabled(1242));
            }
            harness.screenshot(d.window(), "keys-" + std::to_string(layout.dialog.id));
            d.click(2);
        });
        EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), 0);
        EXPECT_TRUE(harness.waitForModals());
    }
}

TEST_F(GuiTest, AnEditEndedWithEnterIsTaken)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    harness.onNextModal("Port 3 KWX Configuration", [](WindowDriver& d) {
        d.clear(1018);
        d.type(1018, "#99");
        // There is no click on OK: Enter must both take the text from the edit and close the
        // sheet, or the call below would not return.
        d.key(1018, Qt::Key_Return);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/line"), 0);
    EXPECT_TRUE(harness.waitForModals());
    EXPECT_EQ(textOf(stored(3), 120, 16), u"#99");
}

TEST_F(GuiTest, AnotherThreadGetsNoWindow)
{
    // The relay would answer properly, so the calling thread is the one reason left for the
    // refusal.
    answerProviderId(2, 2, 24);
    LONG result = 0;
    std::thread other([&] { result = TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/line"); });
    other.join();
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
    const auto lines = debugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "QLTSPUI: no window can be shown: not the GUI thread"), lines.end());
}

TEST_F(GuiTest, CopyPortsWithTheStationNumberDialog)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(4, &record);
    for (uint32_t port = 1; port < 4; ++port) {
        std::vector<uint8_t> own = record;
        // Ports 1 to 3 get 4001 to 4003 and port 0 keeps 100, so a number overwritten by the copy
        // would be noticed.
        putText(own, 64, 10, u"400" + std::u16string(1, static_cast<char16_t>(u'0' + port)));
        store(port, own);
    }
    harness.onNextModal("Provider Configuration", [&](WindowDriver& d) {
        d.selectRows(1275, {1, 2, 3});
        // Registered from inside the outer script, ahead of the click on 1277 that opens this
        // dialog. Both rows start with the port's own number, and changing just the second shows
        // that the two are stored apart.
        harness.onNextModal("Station Number", [](WindowDriver& s) {
            EXPECT_EQ(s.text(1279), "Enter the correct information for KWX port 1");
            EXPECT_EQ(s.text(1280), "4001");
            EXPECT_EQ(s.rows(1287), (std::vector<QStringList>{{"4001"}, {"4001"}}));
            s.editItem(1287, 1, "4011");
            EXPECT_EQ(s.rows(1287), (std::vector<QStringList>{{"4001"}, {"4011"}}));
            s.click(1);
        });
        // Two scripts serve three ports: 1289 on the second dialog also settles port 3, which gets
        // no dialog and keeps its own number.
        harness.onNextModal("Station Number", [](WindowDriver& s) { s.click(1289); });
        harness.messages.expect("Copy Complete", 1, "All ports have been copied");
        d.click(1277);
    });
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), 0);
    EXPECT_TRUE(harness.waitForModals());
    const std::vector<uint8_t> port1 = stored(1);
    EXPECT_EQ(textOf(port1, 64, 10), u"4001");
    // The word at 192 is the offset of the button table. Its entries are 32 bytes with the number
    // at 12: ten units, so 12 + 20 = 32.
    const size_t buttons = wordOf(port1, 192);
    EXPECT_EQ(textOf(port1, buttons + 12, 10), u"4001");
    EXPECT_EQ(textOf(port1, buttons + 32 + 12, 10), u"4011");
    EXPECT_EQ(textOf(stored(3), 64, 10), u"4003");
    EXPECT_EQ(textOf(stored(3), buttons + 32 + 12, 10), u"4003");
}

TEST(QltspuiExports, TheLibraryExportsItsSixteenNames)
{
    const auto names = tests::support::exportedSymbols(tests::support::libraryPath("libQLTSPUI.so"), false);
    ASSERT_TRUE(names);
    // The sets are compared whole, so an extra export fails the test as surely as a missing one.
    EXPECT_EQ(*names, (std::set<std::string>{
                          "TUISPI_lineConfigDialog", "TUISPI_lineConfigDialogEdit", "TUISPI_phoneConfigDialog",
                          "TUISPI_providerConfig", "TUISPI_providerGenericDialog", "TUISPI_providerGenericDialogData",
                          "TUISPI_providerInstall", "TUISPI_providerRemove", "TSP_GetNumLineDevices",
                          "TSP_GetLineConfig", "TSP_SetLineConfig", "GetCfgFromRegistry", "PutCfgIntoRegistry",
                          "DestroyCfg", "EditCfgWithUI", "EditCfgWithProviderUI"}));
}

TEST_F(GuiTest, APlainProgramGetsOneApplicationOnItsThreadAndKeepsItsLocale)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    const std::string recordFile = roots.base() + "/ui-record.txt";
    const std::string scriptFile = roots.base() + "/ui-script.txt";
    {
        std::ofstream script(scriptFile);
        script << "Cancel\nOK\n";
    }
    tests::support::SpawnOptions options;
    // The child needs the test's own roots to find the provider installed above.
    options.environment = roots.environment();
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    // Making a QApplication on Unix normally adopts the environment's locale. The environment
    // names C.UTF-8, so the words locale C in the output show that the program's own locale was
    // kept.
    options.environment["LC_ALL"] = "C.UTF-8";
    options.environment["QLPC_UI_RECORD"] = recordFile;
    options.environment["QLPC_UI_SCRIPT"] = scriptFile;
    const auto run = tests::support::run(tests::support::program("tspui_plain_host"), {}, options);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("results 0 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("one application, made on the calling thread"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("locale C"), std::string::npos) << run.output;
    std::ifstream in(recordFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"dialog\tPort 3 KWX Configuration\tStation|Board|Call|Tones|About KWX",
                                               "dialog\tPort 3 KWX Configuration\tStation|Board|Call|Tones|About KWX"}));
    // The second run ended with OK: its record was written back as it was.
    std::vector<uint8_t> written = stored(3);
    ASSERT_EQ(written.size(), record.size());
    EXPECT_TRUE(std::equal(written.begin() + 4, written.end(), record.begin() + 4));
}

} // namespace
} // namespace tsp::ui::testing
