// Dialogs run modally by the program, message boxes through the scripted service, and the
// harness's guard against modal loops.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>

#include "SampleWindows.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

TEST(DialogTest, DataExchangeFillsTheControlsAndReadsThemBackOnOk)
{
    GuiHarness harness;
    SampleForm form(harness.services());
    form.show();
    WindowDriver d(&form);
    // The handler must be in place before the menu item is triggered, because the dialog runs
    // modally inside trigger() and is worked from there.
    harness.onNextModal("Sample Settings", [](WindowDriver& dialog) {
        EXPECT_EQ(dialog.text(1000), QStringLiteral("Tovex"));
        EXPECT_EQ(dialog.text(1001), QStringLiteral("16"));
        dialog.clear(1000);
        dialog.type(1000, "KWMR");
        dialog.clear(1001);
        dialog.type(1001, "8");
        dialog.setChecked(1002, true);
        dialog.choose(1003, "8.192 MHz");
        dialog.click(1);
    });
    d.trigger("&File/Se&ttings...");
    // Nothing pending means that the handler was used. Without this check, a dialog that never
    // came up would leave the expectations inside the handler unrun.
    EXPECT_EQ(harness.pendingModals(), 0u);
    EXPECT_EQ(form.settings.name, "KWMR");
    EXPECT_EQ(form.settings.ports, 8);
    EXPECT_TRUE(form.settings.master);
    // The drop list's choice comes back as a number, 2 for "8.192 MHz", not as its text.
    EXPECT_EQ(form.settings.speed, 2);
}

// Button ids serve as result numbers: 1 for OK and 2 for Cancel. Escape and the close box must
// give 2 as well, so that callers need to know only one number for a dismissed dialog.
TEST(DialogTest, ResultNumbersOfTheButtonsEscapeAndTheCloseBox)
{
    GuiHarness harness;
    struct Case {
        const char* what;
        std::function<void(WindowDriver&)> close;
        int result;
    };
    const Case cases[] = {
        {"OK", [](WindowDriver& w) { w.click(1); }, 1},
        {"Cancel", [](WindowDriver& w) { w.click(2); }, 2},
        {"Escape", [](WindowDriver& w) { w.key(1000, Qt::Key_Escape); }, 2},
        {"Enter presses the default button", [](WindowDriver& w) { w.key(1000, Qt::Key_Return); }, 1},
        {"close box", [](WindowDriver& w) { w.window()->close(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SampleSettings settings;
        // Each case gets a fresh dialog and fresh settings, so no result or field carries over
        // from the case before.
        SampleDialog dialog(settings);
        harness.onNextModal("Sample Settings", c.close);
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

TEST(DialogTest, TheSameDialogRunTwiceIsServedTwice)
{
    GuiHarness harness;
    SampleSettings settings;
    SampleDialog dialog(settings);
    harness.onNextModal("Sample Settings", [](WindowDriver& w) { w.click(1); });
    EXPECT_EQ(dialog.exec(), 1);
    // One registration serves one run, so the second run needs its own even though object and
    // title are the same. The different button shows that the second result is not left over from
    // the first.
    harness.onNextModal("Sample Settings", [](WindowDriver& w) { w.click(2); });
    EXPECT_EQ(dialog.exec(), 2);
}

TEST(DialogTest, AFieldThatHoldsNoNumberKeepsTheDialogOpen)
{
    GuiHarness harness;
    SampleSettings settings;
    SampleDialog dialog(settings);
    harness.onNextModal("Sample Settings", [&](WindowDriver& w) {
        w.clear(1001);
        w.type(1001, "many");
        // OK fails to read "many" as a number, so the dialog stays up within the same exec() and
        // the handler goes on. The id of the field at fault is kept in failedId.
        w.click(1);
        EXPECT_TRUE(w.window()->isVisible());
        EXPECT_EQ(dialog.failedId, 1001);
        // The dialog is still open, so it has to be cancelled here for exec() to return.
        w.click(2);
    });
    EXPECT_EQ(dialog.exec(), 2);
    // The failed OK and the Cancel after it leave the port count at its starting value.
    EXPECT_EQ(settings.ports, 16);
}

TEST(DialogTest, ScriptedBoxesAreRecordedExactlyAndAnswered)
{
    GuiHarness harness;
    const struct {
        Buttons buttons;
        int answer;
    } cases[] = {{Buttons::Ok, Answer::Ok}, {Buttons::OkCancel, Answer::Cancel}, {Buttons::YesNo, Answer::Yes},
                 {Buttons::YesNoCancel, Answer::No}};
    for (const auto& c : cases) {
        // The script has to be set before show(). The answer is the script's choice and not drawn
        // from the buttons: YesNoCancel is answered No here, though dismissing it would give
        // Cancel.
        harness.messages.expect("KWX/KWMR Configuration  ", c.answer);
        EXPECT_EQ(harness.messages.show(nullptr, "Restart the board-load service.", "KWX/KWMR Configuration  ",
                                        Icon::Warning, c.buttons),
                  c.answer);
    }
    const auto shown = harness.messages.shown();
    ASSERT_EQ(shown.size(), 4u);
    // Boxes are kept in the order shown, so index 3 is the last of the four. The whole box is
    // compared, with the two blanks that end its caption.
    EXPECT_EQ(shown[3], (MessageBox{"KWX/KWMR Configuration  ", "Restart the board-load service.", Icon::Warning,
                                    Buttons::YesNoCancel}));
}

TEST(DialogTest, AnUnexpectedBoxFailsTheTestAndIsClosedAsEscapeWould)
{
    GuiHarness harness;
    int answer = 0;
    // The macro catches the failure that the harness reports and checks its wording, so this test
    // itself passes. show() still returns, and its answer is checked afterwards.
    EXPECT_NONFATAL_FAILURE(answer = harness.messages.show(nullptr, "Which?", "Sample", Icon::Question, Buttons::YesNoCancel),
                            "unexpected message box");
    EXPECT_EQ(answer, Answer::Cancel);
    EXPECT_NONFATAL_FAILURE(answer = harness.messages.show(nullptr, "Which?", "Sample", Icon::Question, Buttons::YesNo),
                            "unexpected message box");
    EXPECT_EQ(answer, Answer::No);
    EXPECT_NONFATAL_FAILURE(answer = harness.messages.show(nullptr, "Done.", "Sample", Icon::Information, Buttons::Ok),
                            "unexpected message box");
    EXPECT_EQ(answer, Answer::Ok);
}

TEST(DialogTest, AProgramModalNobodyExpectsIsRejectedAndFailsTheTest)
{
    GuiHarness harness;
    SampleSettings settings;
    SampleDialog dialog(settings);
    // The start value is none of the dialog's results, so the 2 below can only come from exec(),
    // which ended as if cancelled.
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = dialog.exec(), "unexpected modal dialog \"Sample Settings\"");
    EXPECT_EQ(result, 2);
}

TEST(DialogTest, AnExpectedModalThatNeverComesFailsAfterItsTimeOut)
{
    GuiHarness harness;
    EXPECT_NONFATAL_FAILURE(
        {
            harness.onNextModal("Never Shown", [](WindowDriver&) {}, std::chrono::milliseconds(100));
            harness.waitForModals();
        },
        "\"Never Shown\" did not come in time");
}

TEST(DialogTest, DialogUnitsFollowTheDialogFont)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const DialogUnits units(font);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to the nearest pixel in whole numbers. A width
    // of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7; a width of 390, average 7.5, gives (15 +
    // 1) / 2 = 8.
    EXPECT_EQ(units.baseWidth(), (letters / 26 + 1) / 2);
    EXPECT_EQ(units.baseHeight(), metrics.height());
    // Across, four units make one base width; down, eight make one base height. So 4 and 40 give 1
    // and 10 widths, 8 and 16 give 1 and 2 heights. The numbers divide evenly, so rounding plays
    // no part.
    EXPECT_EQ(units.toPixels(QRect(4, 8, 40, 16)),
              QRect(units.baseWidth(), units.baseHeight(), 10 * units.baseWidth(), 2 * units.baseHeight()));
}

} // namespace
} // namespace platform::ui::tests
