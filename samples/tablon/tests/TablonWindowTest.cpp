// The windows offscreen over the scripted native API bound by name: start of the boards and of a
// channel, the refusals of stop and close, a dialog's values reaching its call, and the dialogs
// at first use.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <QApplication>

#include <cstdlib>
#include <set>

#include "platform/ui/testing/Harness.h"
#include "samples/tablon/TablonWindows.h"
#include "samples/tastel/TastelIds.h"
#include "platform/ui/ControlSite.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tests/support/fakeapi/FakeApi.h"
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

namespace {

using namespace tablon;
using platform::ui::testing::GuiHarness;
using fakeapi::Answer;

class TablonWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1); }
    void TearDown() override { ::unsetenv("QLPC_LIB_DIR"); }

    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(
            harness.services(), values, [this](const std::string&, const std::string&, const std::string&) {
                return typed;
            },
            [this](const std::string& text) { fatal.push_back(text); }, logFile);
    }

    GuiHarness harness;
    fakeapi::Script script;
    fakeapi::DetectScript detect;
    MemoryValues values;
    std::optional<std::string> typed;
    std::vector<std::string> fatal;
    std::string logFile = ::testing::TempDir() + "tablon-window.log";
};

TEST_F(TablonWindowTest, StartTheBoardsAndAChannelThenStopOnlyWhenEverythingIsClosed)
{
    QL_INTEGRATION_INFO info = fakeapi::DetectScript::forPbxType("ATT");
    info.FamilyType = 3;
    detect.set(QL_DETECT_FOUND, info);
    auto window = makeWindow();
    ASSERT_TRUE(window->loaded());
    window->show();
    EXPECT_EQ(window->findChild<QLabel*>("lblCardType")->text(), "KWX Integration Board");
    EXPECT_EQ(window->findChild<QLabel*>("lblIntegType")->text(), "Lucent 4 Wire Integration");
    EXPECT_EQ(window->findChild<QLabel*>("lblPhoneType")->text(), "Lucent 7434 Phone Set");
    EXPECT_EQ(window->channelCount()->text(), "0");
    EXPECT_FALSE(window->channelList()->isEnabled());
    EXPECT_TRUE(window->windowTitle().startsWith("Tablon Menu Toolbar  [V"));
    harness.screenshot(window.get(), "start-up");

    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(0), fakeapi::u32(24)}});
    harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window->boardButton()->click();
    ASSERT_NE(window->boardWindow(), nullptr);
    EXPECT_EQ(window->boardWindow()->calls()->count(), 13);
    EXPECT_EQ(window->boardWindow()->results()->item(2)->text(),
              "---Function Call = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)");
    EXPECT_EQ(window->channelCount()->text(), "24");
    EXPECT_EQ(window->channelList()->count(), 24);
    EXPECT_EQ(window->channelList()->itemText(1), "Channel #2");
    EXPECT_EQ(window->boardButton()->text(), "Stop");
    harness.screenshot(window->boardWindow(), "board-window");

    window->pickChannel(1);
    EXPECT_EQ(window->channelButton()->text(), "Start");
    harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_init_chan done for you on chan# 2?");
    window->channelButton()->click();
    ASSERT_NE(window->channelWindow(2), nullptr);
    EXPECT_EQ(window->channelWindow(2)->windowTitle(), "Channel # 2");
    EXPECT_EQ(window->channelWindow(2)->calls()->count(), 30);
    EXPECT_EQ(window->channelButton()->text(), "Stop");
    EXPECT_EQ(script.callTexts().back(), "ql_init_chan(2)");

    // A dialog's values reach its call.
    window->channels()->CallChanApi("ql_dial", 2);
    ParameterDialog* dial = window->dialog("ql_dial");
    ASSERT_NE(dial, nullptr);
    auto* edit = dial->findChild<QLineEdit*>("txtDialString");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "555");
    edit->setText("4002");
    dial->state().setText(0, "4002");
    harness.screenshot(dial, "ql_dial");
    dial->pressOk();
    EXPECT_EQ(window->dialog("ql_dial"), nullptr);
    EXPECT_EQ(script.callTexts().back(), "ql_dial(2, 4002)");
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_dial", "DialString 2", ""), "4002");

    harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                            "You can not close the board untill all channles are closed!");
    window->boardButton()->click();
    harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                            "You can not end the program untill all the channels and boards are stopped!");
    window->close();
    EXPECT_TRUE(window->isVisible());

    window->channelButton()->click();
    EXPECT_EQ(window->channelWindow(2), nullptr);
    window->board()->CallBoardApi("ql_get_ver_info");
    window->board()->CallBoardApi("ql_get_err_str");
    window->dialog("ql_get_ver_info")->pressOk();
    harness.messages.expect("Tablon", platform::ui::Answer::Ok, "Board has open winidows!");
    window->boardButton()->click();
    // The close box is Cancel.
    window->dialog("ql_get_err_str")->close();
    EXPECT_EQ(window->dialog("ql_get_err_str"), nullptr);
    window->boardButton()->click();
    EXPECT_EQ(window->boardButton()->text(), "Start");
    EXPECT_EQ(window->channelCount()->text(), "0");
    EXPECT_EQ(window->channelList()->count(), 0);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fatal.empty());
    EXPECT_FALSE(values.read("Settings", "BoardLeft", "").empty());
    EXPECT_FALSE(values.read("Settings", "Channel # 2Left", "").empty());
}

TEST_F(TablonWindowTest, EveryDialogAtFirstUse)
{
    for (const auto& model : dialogModels()) {
        std::optional<uint32_t> channel;
        if (!model.board)
            channel = 1;
        ParameterDialog dialog(model, values, channel, 1, harness.services(), nullptr);
        dialog.show();
        harness.screenshot(&dialog, std::string(model.form));
        EXPECT_EQ(dialog.windowTitle().toStdString(), model.caption);
    }
    ParameterDialog mask(*dialogFor("ql_set_detect_mask"), values, 2, 1, harness.services(), nullptr);
    mask.show();
    mask.findChild<QRadioButton*>("optEventScope1")->click();
    EXPECT_EQ(mask.findChild<QLabel*>("lblAppearance")->text(), "65535");
    harness.screenshot(&mask, "detect-mask-channel-scope");
}

TEST_F(TablonWindowTest, TheKeypadFillsTheAppearanceAndOkWaitsForTheSetWindowToClose)
{
    namespace support = ::tests::support;
    support::TempRoots roots;
    support::SpawnOptions options;
    options.environment = roots.environment();
    const auto registered = support::run(support::program("regsvr"), {support::libraryPath("libTastel.so")}, options);
    ASSERT_EQ(registered.code, 0) << registered.output;

    std::vector<std::string> done;
    ParameterDialog dialog(*dialogFor("ql_get_cpid"), values, 2, 1, harness.services(),
                           [&](const std::string& text) { done.push_back(text); });
    dialog.show();
    ASSERT_NE(dialog.keypad(), nullptr);
    ASSERT_TRUE(dialog.keypadButton()->isEnabled());
    const auto before = QApplication::topLevelWidgets();
    const std::set<QWidget*> earlier(before.begin(), before.end());
    dialog.keypadButton()->click();
    ASSERT_TRUE(dialog.keypadOpen());
    std::vector<QWidget*> setWindows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !earlier.count(w))
            setWindows.push_back(w);
    ASSERT_EQ(setWindows.size(), 1u);
    harness.screenshot(setWindows[0], "set-window");

    dialog.keypad()->raiseEvent(tastel::ids::dispid::kApppress, {QString(" 0")});
    EXPECT_EQ(dialog.findChild<QLabel*>("lblAppearance")->text(), " 0");
    // OK, Cancel and the close box wait while the set's window is open.
    dialog.pressOk();
    dialog.pressCancel();
    dialog.close();
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(values.has("APIValues\\ChannelLevel\\ql_get_cpid", "Appearance 2"));

    setWindows[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.keypadOpen());
    dialog.pressOk();
    EXPECT_EQ(done, std::vector<std::string>{"ql_get_cpid"});
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_get_cpid", "Appearance 2", ""), " 0");
}

} // namespace
