// The windows offscreen over the scripted native API bound by name: start of the boards and of a
// channel, the refusals of stop and close, a dialog's values reaching its call, and the dialogs
// at first use.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/ui/testing/Harness.h"
#include "samples/tablon/TablonWindows.h"
#include "samples/tastel/TastelIds.h"
#include "platform/ui/ControlSite.h"
#include "platform/ui/Twips.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tests/support/fakeapi/FakeApi.h"
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

namespace {

using namespace tablon;
using platform::ui::testing::GuiHarness;
using fakeapi::Answer;

// Shared set-up for the window tests. GoogleTest builds a fresh fixture for each test, so scripted
// answers, expected message boxes and saved values do not carry over from one test to the next.
class TablonWindowTest : public ::testing::Test {
protected:
    // Sets the variable to the scripted libraries' directory, replacing an inherited value. It
    // runs after the members are constructed and before the test body, so it is in place when a
    // test builds its window. TearDown runs even when an ASSERT leaves the body early.
    void SetUp() override { ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1); }
    void TearDown() override { ::unsetenv("QLPC_LIB_DIR"); }

    // The callback captures this fixture and appends to fatal, so the window must not outlive the
    // fixture. The tests keep the returned pointer as a local, which is destroyed before the
    // members are.
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(
            harness.services(), values, [this](const std::string& text) { fatal.push_back(text); }, logFile);
    }

    // Members are destroyed in reverse order of declaration, so the harness, declared first,
    // outlives the scripts and the value store.
    GuiHarness harness;
    fakeapi::Script script;
    fakeapi::DetectScript detect;
    MemoryValues values;
    std::vector<std::string> fatal;
    std::string logFile = ::testing::TempDir() + "tablon-window.log";
};

// Walks one whole session in order: board start, channel start, a dialog's OK, the refused stop
// and close, then channel stop, board stop and close. Each step relies on the state left by the
// one before, so steps cannot be reordered freely.
TEST_F(TablonWindowTest, StartTheBoardsAndAChannelThenStopOnlyWhenEverythingIsClosed)
{
    // The detection answer is scripted before the window is built, because the card, integration
    // and phone labels are read before a button is clicked.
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

    // The scripted answer fills the call's two outputs in order, FileDesc with 0 and TotalChans
    // with 24. That 24 is what the channel count and the channel list show after the click.
    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(0), fakeapi::u32(24)}});
    // The expected box and its answer are registered before the click, because the question is
    // asked while the click is being handled.
    harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window->boardButton()->click();
    ASSERT_NE(window->boardWindow(), nullptr);
    EXPECT_EQ(window->boardWindow()->calls()->count(), 13);
    EXPECT_EQ(window->boardWindow()->results()->item(2)->text(),
              "---Function Call = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)");
    EXPECT_EQ(window->channelCount()->text(), "24");
    EXPECT_EQ(window->channelList()->count(), 24);
    // Rows count from 0 and channels from 1, so row 1 is channel 2. This is why pickChannel(1)
    // below leads to ql_init_chan(2) and channelWindow(2).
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
    // The dialog's state is written as well as the edit, so the value OK sends does not hang on
    // the edit's signals: QLineEdit::setText emits textChanged but not textEdited.
    dial->state().setText(0, "4002");
    harness.screenshot(dial, "ql_dial");
    dial->pressOk();
    EXPECT_EQ(window->dialog("ql_dial"), nullptr);
    // The last native call carries the channel the dialog was opened for and the new text, not the
    // 555 it first showed.
    EXPECT_EQ(script.callTexts().back(), "ql_dial(2, 4002)");
    // Values are kept under the call's name with the channel number at the end of the key, so
    // channel 2's dial string has an entry of its own.
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_dial", "DialString 2", ""), "4002");

    harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                            "You can not close the board untill all channles are closed!");
    // Channel 2 is still open, so Stop on the board and then closing the main window are each
    // refused with their own message.
    window->boardButton()->click();
    harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                            "You can not end the program untill all the channels and boards are stopped!");
    window->close();
    EXPECT_TRUE(window->isVisible());

    window->channelButton()->click();
    EXPECT_EQ(window->channelWindow(2), nullptr);
    // Two board dialogs are opened and one is finished with OK. The one left open is enough to
    // have the board's Stop refused, although no channel is running any more.
    window->board()->CallBoardApi("ql_get_ver_info");
    window->board()->CallBoardApi("ql_get_err_str");
    window->dialog("ql_get_ver_info")->pressOk();
    harness.messages.expect("Tablon", platform::ui::Answer::Ok, "Board has open winidows!");
    window->boardButton()->click();
    // The close box is Cancel.
    window->dialog("ql_get_err_str")->close();
    EXPECT_EQ(window->dialog("ql_get_err_str"), nullptr);
    // The same click that was refused above now succeeds, since no dialog is left open. It resets
    // the button, the count and the list to their state before the start.
    window->boardButton()->click();
    EXPECT_EQ(window->boardButton()->text(), "Start");
    EXPECT_EQ(window->channelCount()->text(), "0");
    EXPECT_EQ(window->channelList()->count(), 0);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fatal.empty());
    // Both windows left their position in the settings on being closed by their owner. The next
    // test checks that a refused close writes neither key.
    EXPECT_FALSE(values.read("Settings", "BoardLeft", "").empty());
    EXPECT_FALSE(values.read("Settings", "Channel # 2Left", "").empty());
}

// The board window and the channel windows have no close button and the user's close is refused
// without a word: the window stays as it was and saves nothing; only its owner closes it, at Stop.
TEST_F(TablonWindowTest, TheUserCannotCloseTheBoardWindowOrAChannelWindow)
{
    QL_INTEGRATION_INFO info = fakeapi::DetectScript::forPbxType("ATT");
    info.FamilyType = 3;
    detect.set(QL_DETECT_FOUND, info);
    auto window = makeWindow();
    ASSERT_TRUE(window->loaded());
    window->show();
    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(0), fakeapi::u32(24)}});
    harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window->boardButton()->click();
    window->pickChannel(1);
    harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_init_chan done for you on chan# 2?");
    window->channelButton()->click();
    // QPointer turns null when its widget is deleted, so a window wrongly destroyed by the close
    // request shows up as a failed check instead of a dangling pointer.
    const QPointer<QWidget> board = window->boardWindow();
    const QPointer<QWidget> channel = window->channelWindow(2);
    ASSERT_TRUE(board && channel);
    // The number of boxes shown so far, compared again after the close attempts to prove that the
    // refusal was silent.
    const size_t boxes = harness.messages.shown().size();

    for (QWidget* shown : {board.data(), channel.data()}) {
        SCOPED_TRACE(shown->windowTitle().toStdString());
        const QRect place = shown->geometry();
        EXPECT_FALSE(shown->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(shown->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // A QCloseEvent starts out accepted, so finding it not accepted shows that the window's
        // own handler ignored it. close() is then tried as well, and returns false when the window
        // refuses.
        QCloseEvent request;
        QCoreApplication::sendEvent(shown, &request);
        EXPECT_FALSE(request.isAccepted());
        EXPECT_FALSE(shown->close());
        // deleteLater takes effect when its posted event is delivered, and no event loop runs
        // here. Delivering those events by hand makes a pending deletion happen before the
        // pointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(board.isNull() || channel.isNull());
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->geometry(), place);
    }
    EXPECT_EQ(board->windowTitle(), "Boards");
    EXPECT_EQ(channel->windowTitle(), "Channel # 2");
    EXPECT_EQ(window->boardWindow(), board.data());
    EXPECT_EQ(window->channelWindow(2), channel.data());
    EXPECT_EQ(harness.messages.shown().size(), boxes);
    EXPECT_FALSE(values.has("Settings", "BoardLeft"));
    EXPECT_FALSE(values.has("Settings", "Channel # 2Left"));
    EXPECT_EQ(window->boardButton()->text(), "Stop");
    EXPECT_EQ(window->channelButton()->text(), "Stop");

    // Their owner closes them.
    window->channelButton()->click();
    window->boardButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A stopped window may be hidden or already deleted, and either outcome passes. The null check
    // comes first so that a deleted widget is not touched.
    EXPECT_TRUE(board.isNull() || !board->isVisible());
    EXPECT_TRUE(channel.isNull() || !channel->isVisible());
    EXPECT_TRUE(values.has("Settings", "BoardLeft"));
    EXPECT_TRUE(values.has("Settings", "Channel # 2Left"));
    EXPECT_EQ(window->boardButton()->text(), "Start");
}

// CenterForm: the whole window's middle (its frame too) on the middle of the primary screen's
// available area, a window larger than the area too (it then starts before the area's top left);
// every parameter dialog is so placed as it is shown.
TEST_F(TablonWindowTest, CenterFormPutsTheWindowOnTheMiddleOfTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack covers integer halving of odd sizes. In an area 800 wide starting at 0, a
    // 301 wide window placed at (800 - 301) / 2 = 249 has its middle at 249 + 150 = 399, against
    // the area's 400.
    auto centred = [&](const QWidget& window) {
        const QRect place = window.frameGeometry();
        return std::abs(place.left() + place.width() / 2 - (area.left() + area.width() / 2)) <= 1 &&
               std::abs(place.top() + place.height() / 2 - (area.top() + area.height() / 2)) <= 1;
    };
    // An even size, an odd one, exactly the area, and one larger than it. The last has to start
    // 100 pixels left of the area and 50 above it, so clamping to the area's corner would fail.
    for (const QSize size : {QSize(300, 200), QSize(301, 199), area.size(), area.size() + QSize(200, 100)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QWidget window;
        window.resize(size);
        // Starts the window off centre, so that a CenterForm that did nothing would not pass.
        window.move(3, 5);
        CenterForm(&window);
        EXPECT_EQ(window.size(), size);
        EXPECT_TRUE(centred(window)) << window.x() << "," << window.y();
    }
    for (const auto& model : dialogModels()) {
        SCOPED_TRACE(model.form);
        // Board-level calls belong to no channel, so the optional stays empty for them. The other
        // dialogs get channel 1.
        std::optional<uint32_t> channel;
        if (!model.board)
            channel = 1;
        ParameterDialog dialog(model, values, channel, 1, harness.services(), nullptr);
        dialog.show();
        // Lets events queued by show() run before the frame is measured, so the placement made on
        // showing is what gets checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(centred(dialog)) << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " "
                                     << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
    }
}

// The value store is empty in a new fixture, so the dialogs open with their defaults. The loop
// does not press OK, which keeps one dialog from leaving values for the next.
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
    // Picking the Channel scope changes the appearance shown to 65535 straight away, without OK
    // being pressed.
    mask.findChild<QRadioButton*>("optEventScope1")->click();
    EXPECT_EQ(mask.findChild<QLabel*>("lblAppearance")->text(), "65535");
    harness.screenshot(&mask, "detect-mask-channel-scope");
}

// Follows the keypad from registration to a saved value: the control is registered, its window
// opened from the "..." button, a key press reported, and OK tried both while that window is open
// and after it has closed.
TEST_F(TablonWindowTest, TheKeypadFillsTheAppearanceAndOkWaitsForTheSetWindowToClose)
{
    namespace support = ::tests::support;
    // Registration runs in a child process that gets the temporary roots through its environment.
    // It must finish before the dialog is built, or keypad() would be null. The roots are declared
    // before the dialogs and so outlive them.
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
    // The set's window is found by comparing top-level widgets before and after the click: the one
    // that is new and visible is it. Hidden helper widgets are left out by the visibility check.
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

    // Raises the control's event directly, as if a key had been pressed on the set. The text
    // arrives in the label unchanged, including its leading space, and is later saved in that
    // form.
    dialog.keypad()->raiseEvent(tastel::ids::dispid::kApppress, {QString(" 0")});
    EXPECT_EQ(dialog.findChild<QLabel*>("lblAppearance")->text(), " 0");
    // OK, Cancel and the close box wait while the set's window is open.
    dialog.pressOk();
    dialog.pressCancel();
    dialog.close();
    // The callback did not run and nothing was stored, so the early OK had no partial effect.
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(values.has("APIValues\\ChannelLevel\\ql_get_cpid", "Appearance 2"));

    setWindows[0]->close();
    // Delivers pending deletions after the set's window is closed, before keypadOpen() is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.keypadOpen());
    dialog.pressOk();
    // Exactly one entry shows that the OK pressed while the window was open was dropped, not
    // queued to run later. The callback receives the name of the call.
    EXPECT_EQ(done, std::vector<std::string>{"ql_get_cpid"});
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_get_cpid", "Appearance 2", ""), " 0");

    // The detect mask's "..." follows its scope: the Channel scope has no appearance to pick.
    ParameterDialog mask(*dialogFor("ql_set_detect_mask"), values, 2, 1, harness.services(), nullptr);
    mask.show();
    ASSERT_NE(mask.keypad(), nullptr);
    EXPECT_TRUE(mask.keypadButton()->isEnabled());
    mask.findChild<QRadioButton*>("optEventScope1")->click();
    EXPECT_FALSE(mask.keypadButton()->isEnabled());
    mask.findChild<QRadioButton*>("optEventScope0")->click();
    EXPECT_TRUE(mask.keypadButton()->isEnabled());
}

} // namespace

// Without the keypad control registered the dialog still shows "...", disabled.
TEST_F(TablonWindowTest, WithoutTheKeypadControlTheDotsAreShownDisabled)
{
    ::tests::support::TempRoots roots; // a registry without Tastel
    // One form without scope buttons to click and one with them, since the scope handling also
    // switches the "..." button and must not enable it here.
    for (const char* call : {"ql_get_cpid", "ql_set_detect_mask"}) {
        SCOPED_TRACE(call);
        ParameterDialog dialog(*dialogFor(call), values, 2, 1, harness.services(), nullptr);
        dialog.show();
        EXPECT_EQ(dialog.keypad(), nullptr);
        ASSERT_NE(dialog.keypadButton(), nullptr);
        EXPECT_TRUE(dialog.keypadButton()->isVisible());
        EXPECT_EQ(dialog.keypadButton()->text(), "...");
        EXPECT_FALSE(dialog.keypadButton()->isEnabled());
        if (dialogFor(call)->detectMask) {
            // A scope change keeps it disabled: there is no control to show.
            dialog.findChild<QRadioButton*>("optEventScope1")->click();
            dialog.findChild<QRadioButton*>("optEventScope0")->click();
            EXPECT_FALSE(dialog.keypadButton()->isEnabled());
        }
    }
}

// Checks the arithmetic alone, in twips and without a window. The splitter is x held between 1500
// and width - 1500. The results list starts 40 to its right and is width - splitter - 140 wide;
// its title is inset by 20 on each side.
TEST(BoardLayoutTest, TheSplitterStaysClearOfTheEdgesAndTheDragBarWithinFiveHundredTwips)
{
    struct Case {
        int x, width, splitter, resultsLeft, resultsWidth, title1Left, title1Width;
    };
    // With x 6000 in 6500 the splitter is held at 6500 - 1500 = 5000, leaving a list of 6500 -
    // 5000 - 140 = 1360. In a width of 3000 both limits meet at 1500, so no other position is
    // possible.
    for (const Case& c : {Case{1000, 6500, 1500, 1540, 4860, 1560, 4820}, Case{3000, 6500, 3000, 3040, 3360, 3060, 3320},
                          Case{6000, 6500, 5000, 5040, 1360, 5060, 1320}, Case{2000, 3000, 1500, 1540, 1360, 1560, 1320}}) {
        SCOPED_TRACE(std::to_string(c.x) + " in " + std::to_string(c.width));
        const BoardLayout placed = layoutBoardLists(c.x, c.width);
        EXPECT_EQ(placed.splitter, c.splitter);
        EXPECT_EQ(placed.resultsLeft, c.resultsLeft);
        EXPECT_EQ(placed.resultsWidth, c.resultsWidth);
        EXPECT_EQ(placed.title1Left, c.title1Left);
        EXPECT_EQ(placed.title1Width, c.title1Width);
    }
    // The bar's place is the first argument plus the second, held between 500 and width - 500:
    // 1500 - 1400 = 100 becomes 500, 1500 + 300 = 1800 stands, and 1500 + 5000 = 6500 becomes
    // 6000.
    EXPECT_EQ(dragBarLeft(1500, -1400, 6500), 500);
    EXPECT_EQ(dragBarLeft(1500, 300, 6500), 1800);
    EXPECT_EQ(dragBarLeft(1500, 5000, 6500), 6000);
}

// The user drags the board window's splitter: the grey bar follows the mouse between 500 twips
// of either edge, the lists follow at the release, at least 1500 twips from either edge.
TEST_F(TablonWindowTest, TheBoardWindowsSplitterIsDraggedWithItsBar)
{
    using platform::ui::Twips::toPixels;
    // The board window needs just the value store, so it is tested without the main window or the
    // scripted API.
    BoardWindow window(values);
    window.show();
    window.resize(toPixels(6000), toPixels(6000)); // 400 pixels
    QCoreApplication::processEvents();
    ASSERT_EQ(window.width(), toPixels(6000));
    QWidget* handle = window.splitterHandle();
    QWidget* list = window.calls();
    EXPECT_EQ(window.splitterTwips(), 1500);
    EXPECT_EQ(list->width(), toPixels(1500));
    EXPECT_EQ(handle->x(), toPixels(1500));
    EXPECT_EQ(handle->width(), toPixels(150));
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_FALSE(window.dragBar()->isVisible());

    // x is in pixels from the handle's left edge, and the global position is derived from it. On
    // release the set of held buttons is empty, as Qt reports it, while the button that changed is
    // still the left one.
    auto mouse = [&](QEvent::Type type, int x) {
        QMouseEvent event(type, QPointF(x, 5), handle->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    // Presses and moves but leaves the button down, so the caller can check the bar before sending
    // the release that moves the lists.
    auto drag = [&](int x) {
        mouse(QEvent::MouseButtonPress, 2);
        EXPECT_TRUE(window.dragBar()->isVisible());
        EXPECT_EQ(window.dragBar()->width(), handle->width() / 2);
        mouse(QEvent::MouseMove, x);
    };

    // Far left: the bar stops at 500, the lists at 1500.
    drag(-300);
    EXPECT_EQ(window.dragBar()->x(), toPixels(500));
    mouse(QEvent::MouseButtonRelease, -300);
    EXPECT_FALSE(window.dragBar()->isVisible());
    EXPECT_EQ(window.splitterTwips(), 1500);

    // 100 pixels right of the handle's left.
    drag(100);
    // A pixel is 15 twips, so 100 pixels add 1500 to the splitter's 1500. The press at pixel 2 is
    // not subtracted: the bar follows the mouse position, not the distance moved.
    EXPECT_EQ(window.dragBar()->x(), toPixels(3000));
    mouse(QEvent::MouseButtonRelease, 100);
    EXPECT_EQ(window.splitterTwips(), 3000);
    EXPECT_EQ(list->width(), toPixels(3000));
    EXPECT_EQ(window.results()->x(), toPixels(3040));
    // The results width follows the layout rule: 6000 - 3000 - 140 = 2860.
    EXPECT_EQ(window.results()->width(), toPixels(2860));
    EXPECT_EQ(handle->x(), toPixels(3000));

    // Far right: the bar stops 500 from the edge, the lists 1500.
    drag(1000);
    // From 3000, 1000 pixels would reach 18000 twips. The bar is held at 6000 - 500 = 5500, and
    // the release puts the splitter at 6000 - 1500 = 4500.
    EXPECT_EQ(window.dragBar()->x(), toPixels(5500));
    mouse(QEvent::MouseButtonRelease, 1000);
    EXPECT_EQ(window.splitterTwips(), 4500);
    EXPECT_EQ(window.results()->width(), toPixels(1360));

    // Narrower than 3000 twips it is held at 3000, the splitter 1500 from its right edge.
    window.resize(toPixels(1000), toPixels(6000));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), toPixels(3000));
    EXPECT_EQ(window.splitterTwips(), 1500);
    harness.screenshot(&window, "board-window-splitter");
}
