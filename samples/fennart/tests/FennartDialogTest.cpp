// Fennart's window offscreen over the scripted native API: the opening texts, a refused field,
// and a task from its button to "Task Complete" with the buttons disabled meanwhile.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/ui/testing/Harness.h"
#include "samples/fennart/FennartDialog.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace fennart {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

TEST(FennartDialogTest, OpensRefusesABadChannelAndRunsATask)
{
    GuiHarness harness;
    fakeapi::Script script;
    script.setDefault("ql_sys_reset", fakeapi::Answer{QL_OK, {{}, fakeapi::u32(24)}});
    FennartDialog dialog(harness.services());
    dialog.opened();
    dialog.show();
    WindowDriver d(&dialog);
    EXPECT_EQ(dialog.windowTitle(), "Fennart");
    EXPECT_EQ(d.text(FennartDialog::kDialString), "100");
    EXPECT_EQ(d.text(FennartDialog::kChannel), "1");
    EXPECT_TRUE(d.find<QPlainTextEdit>(FennartDialog::kOutput)->toPlainText().startsWith("Enter channel number.\n"));
    EXPECT_EQ(d.find<QLineEdit>(FennartDialog::kDialString)->maxLength(), 20);
    harness.screenshot(&dialog, "opened");

    d.clear(FennartDialog::kChannel);
    d.type(FennartDialog::kChannel, "97");
    harness.messages.expect("", platform::ui::Answer::Ok, "Enter a channel number from 1 to 96.");
    d.click(FennartDialog::kDial);
    harness.messages.verify();
    EXPECT_EQ(script.count("ql_sys_reset"), 0u);

    // Drop on channel 2: the phone reports on hook at once.
    script.pushEvent(2, QL_ON_HK_STATE, 0);
    d.clear(FennartDialog::kChannel);
    d.type(FennartDialog::kChannel, "2");
    d.click(FennartDialog::kDrop);
    EXPECT_FALSE(d.enabled(FennartDialog::kDial));
    auto output = [&] { return d.find<QPlainTextEdit>(FennartDialog::kOutput)->toPlainText(); };
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return output().endsWith("\nTask Complete"); }));
    EXPECT_TRUE(output().contains("EVENT: QL_ON_HK_STATE on appearance 0\nCall has been dropped.\n"));
    for (int id : {FennartDialog::kDial, FennartDialog::kDrop, FennartDialog::kAnswerInbound, FennartDialog::kTransfer,
                   FennartDialog::kSetMwi, FennartDialog::kClearMwi})
        EXPECT_TRUE(d.enabled(id)) << id;
    EXPECT_EQ(d.text(FennartDialog::kChannel), "2");
    harness.screenshot(&dialog, "dropped");
    dialog.logic().exiting();
}

} // namespace
} // namespace fennart
