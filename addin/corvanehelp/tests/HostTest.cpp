// The built add-in in the editor host, offscreen: the first and a later start, F1 on a word, the
// viewer's windows and its index, the HTML file in the desktop's viewer, the missing value and
// the profile's folder, and the host's close.

#include <QHelpIndexWidget>

#include "addin/corvanehelp/tests/HostFixture.h"
#include "platform/debugout/CapturedOutput.h"

namespace corvanehelp::testing {
namespace {

TEST_F(HostFixture, FirstAndLaterStartKeepOneButtonAndOneBinding)
{
    {
        auto host = startHost();
        EXPECT_EQ(host->connectedAddIns(), std::vector<std::string>{ids::kProgId});
        ASSERT_EQ(toolBarButtons(*host, "CorvaneHelpCommand"), 1);
        QAction* button = host->addInToolBar()->actions().constFirst();
        EXPECT_EQ(button->toolTip(), "CorvaneHelp Command");
        EXPECT_EQ(button->statusTip(), "Displays a message box");
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(editorBindings(*host), 1);
        auto list = platform::devstudio::listAddIns();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].connectedBefore); // the first-time flag is spent
        WindowDriver::waitUntil([button, &host] { return host->addInToolBar()->widgetForAction(button) != nullptr; });
        QApplication::processEvents();
        harness.screenshot(host.get(), "first-start");
        host->close();
    }
    auto host = startHost();
    EXPECT_EQ(toolBarButtons(*host, "CorvaneHelpCommand"), 1);
    EXPECT_EQ(editorBindings(*host), 1);
    caretAt(*host, "ql_dial", 3);
    pressF1(*host);
    ASSERT_TRUE(WindowDriver::waitUntil([] { return viewerText().contains("ql_dial"); }));
    host->close();
}

TEST_F(HostFixture, F1OpensTheWordsPageAndASecondLookupClosesTheFirstWindow)
{
    auto host = startHost();
    caretAt(*host, "ql_dial", 3);
    pressF1(*host);
    EXPECT_EQ(editorOf(*host)->textCursor().selectedText(), "ql_dial");
    ASSERT_TRUE(WindowDriver::waitUntil([] { return viewerText().contains("ql_dial(UINT_T channel"); }))
        << viewerText().toStdString();
    QPointer<QWidget> first = viewerWindow();
    harness.screenshot(first, "ql_dial");
    EXPECT_TRUE(host->isEnabled());

    caretAt(*host, "ql_sys_reset", 0);
    pressF1(*host);
    ASSERT_TRUE(WindowDriver::waitUntil([] { return viewerText().contains("ql_sys_reset(UINT_T mode"); }));
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    QPointer<QWidget> second = viewerWindow();
    harness.screenshot(second, "ql_sys_reset");

    // Closing the host disconnects the add-in, closes its viewer windows and lets the library go.
    host->close();
    EXPECT_TRUE(second.isNull() || !second->isVisible());
    host.reset();
    EXPECT_EQ(canUnloadNow(), platform::ui::com::kOk);
}

TEST_F(HostFixture, AWordNotInTheHelpGivesTheBoxThenTheIndex)
{
    auto host = startHost();
    harness.messages.expect("Corvane Help", platform::ui::Answer::Ok, "Keyword not found");
    caretAt(*host, "foo", 1);
    pressF1(*host);
    harness.messages.verify();
    QWidget* window = viewerWindow();
    ASSERT_NE(window, nullptr);
    auto* index = window->findChild<QHelpIndexWidget*>(QStringLiteral("index"));
    ASSERT_NE(index, nullptr);
    // No keyword starts with "foo": the whole index, built in the engine's thread.
    EXPECT_TRUE(WindowDriver::waitUntil([index] { return index->model() && index->model()->rowCount() > 80; }));
    harness.screenshot(window, "index");
    host->close();
}

TEST_F(HostFixture, OnlyTheHtmlFileGoesToTheDesktopsViewer)
{
    fs::remove(helpFolder + kCompiledHelp);
    auto host = startHost();
    caretAt(*host, "ql_dial", 2);
    pressF1(*host);
    EXPECT_EQ(harness.help.links(), std::vector<std::string>{helpFolder + kHtmlHelp + "#ql_dial"});
    EXPECT_EQ(viewerWindow(), nullptr);
    host->close();
}

TEST_F(HostFixture, MissingValueShowsNothingAndTheProfileNamesAnotherFolder)
{
    setCorvaneDir(std::nullopt);
    auto host = startHost();
    {
        platform::debugout::CapturedOutput debug;
        caretAt(*host, "ql_dial", 2);
        pressF1(*host);
        EXPECT_EQ(viewerWindow(), nullptr);
        EXPECT_TRUE(harness.help.links().empty());
        ASSERT_EQ(debug.texts().size(), 1u);
        EXPECT_NE(debug.texts()[0].find("CORVANEDIR"), std::string::npos) << debug.texts()[0];
        EXPECT_TRUE(host->isEnabled()); // the hold on the windows was given back
    }
    // The value's folder without the compiled file; the profile names a folder with it.
    const std::string other = roots.base() + "/other help/";
    fs::create_directories(other);
    fs::rename(helpFolder + kCompiledHelp, other + kCompiledHelp);
    std::ofstream(roots.sysRoot() + "/" + kProfileFile) << "[CRVHELPPATH]\nPATH=" << other << "\n";
    setCorvaneDir(roots.installRoot());
    caretAt(*host, "ql_dial", 2);
    pressF1(*host);
    ASSERT_TRUE(WindowDriver::waitUntil([] { return viewerText().contains("ql_dial"); }));
    host->close();
}

} // namespace
} // namespace corvanehelp::testing
