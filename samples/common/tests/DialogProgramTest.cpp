// The shell's window menu and about box.

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/testing/Harness.h"
#include "samples/common/DialogProgram.h"

namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

samples::ShellSettings settings(const std::string& entry)
{
    samples::ShellSettings shell;
    shell.title = "Sample";
    shell.aboutEntry = entry;
    shell.aboutCaption = "About Sample";
    shell.versionLine = "Sample Version 1.1";
    return shell;
}

class Sample : public samples::SampleDialog {
public:
    explicit Sample(const std::string& entry) : SampleDialog(QStringLiteral("Sample"), settings(entry))
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(addButton(kCancel, QStringLiteral("&Exit")));
    }
};

TEST(DialogProgramTest, TheAboutEntryOpensTheAboutBoxForItsCommandAndItsLowBits)
{
    GuiHarness harness;
    Sample dialog("&About Sample...");
    dialog.show();
    WindowDriver d(&dialog);
    harness.screenshot(&dialog);

    int opened = 0;
    auto expectAbout = [&] {
        harness.onNextModal("About Sample", [&](WindowDriver& about) {
            EXPECT_EQ(about.text("line1"), "Sample Version 1.1");
            EXPECT_EQ(about.text("line2"), "Copyright (C) Tessaro Labs, Inc.");
            EXPECT_EQ(about.text(1), "OK");
            ++opened;
            about.click(1);
        });
    };
    expectAbout();
    EXPECT_TRUE(d.trigger("/&About Sample..."));
    ASSERT_TRUE(harness.waitForModals());
    // A command that differs from 16 only in its low four bits is the same command.
    expectAbout();
    dialog.systemCommand(0x13);
    ASSERT_TRUE(harness.waitForModals());
    dialog.systemCommand(0x20); // not the shell's: no box (an unexpected one fails the test)
    EXPECT_EQ(opened, 2);
}

TEST(DialogProgramTest, WithoutAnEntryTextTheWindowMenuStaysEmptyAndNoBoxOpens)
{
    GuiHarness harness;
    Sample dialog("");
    dialog.show();
    EXPECT_TRUE(dialog.systemMenu()->actions().isEmpty());
    dialog.systemCommand(samples::kAboutCommand);
    EXPECT_EQ(harness.pendingModals(), 0u);
}

} // namespace
