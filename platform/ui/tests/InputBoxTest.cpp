// The Qt input box of the Services bundle: a real QInputDialog, offscreen.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "platform/ui/QtServices.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui::tests {
namespace {

using testing::GuiHarness;
using testing::WindowDriver;

TEST(InputBoxTest, TheBoxShowsItsPromptAndDefaultAndGivesTheTypedTextOrNoneForCancel)
{
    GuiHarness harness;
    QtServices qt;
    Services services = qt.bundle();
    // ask() does not return until the box is closed, so the handler that works the box is
    // registered before the call.
    harness.onNextModal("Question", [&](WindowDriver& box) {
        auto* label = box.window()->findChild<QLabel*>();
        auto* edit = box.window()->findChild<QLineEdit*>();
        ASSERT_NE(label, nullptr);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(label->text(), "How many channels do you have installed?");
        // The third argument of ask() has to stand in the edit before anything is typed. Replacing
        // it with 24 then shows that the answer is read from the edit and is not the default
        // handed back.
        EXPECT_EQ(edit->text(), "8");
        edit->setText("24");
        qobject_cast<QDialog*>(box.window())->accept();
    });
    EXPECT_EQ(services.input.ask("How many channels do you have installed?", "Question", "8"),
              std::optional<std::string>("24"));

    harness.onNextModal("Question", [](WindowDriver& box) {
        box.window()->findChild<QLineEdit*>()->setText("typed, then cancelled");
        qobject_cast<QDialog*>(box.window())->reject();
    });
    // Cancelling gives no value at all, neither the typed text nor the default, so a caller can
    // tell it from an empty answer that was accepted.
    EXPECT_EQ(services.input.ask("How many channels do you have installed?", "Question", "8"), std::nullopt);
    // Both handlers have been used, so both boxes really came up.
    EXPECT_EQ(harness.pendingModals(), 0u);
}

} // namespace
} // namespace platform::ui::tests
