// The help viewer offscreen over two small help files of one namespace: a keyword's page in the
// "Main" window, the box and the index for a missing one, the file of a later lookup replacing
// the other in the user's collection, and closing only the viewer's own windows.

#include <QApplication>
#include <QHelpIndexWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "platform/devstudio/help/QtHelpViewer.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

namespace platform::devstudio::help {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

const std::string kOne = std::string(QLPC_SMALL_HELP_DIR) + "/one/small.qch";
const std::string kTwo = std::string(QLPC_SMALL_HELP_DIR) + "/two/small.qch";
const KeywordLink kLink{"Keyword not found", "Corvane Help", "Main", true};

QString pageOf(QWidget* window)
{
    auto* browser = window ? window->findChild<QTextBrowser*>(QStringLiteral("browser")) : nullptr;
    return browser ? browser->toPlainText() : QString();
}

TEST(ViewerTest, PagesByKeywordFromTheFileLookedUp)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    QWidget owner;
    owner.show();
    QtHelpViewer viewer(harness.messages);

    const ViewerWindow first = viewer.keywordLookup(&owner, kOne, "alpha", kLink);
    ASSERT_NE(first, 0u);
    QWidget* window = viewer.window(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "Main");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(pageOf(window).contains("alpha page of file one")) << pageOf(window).toStdString();
    harness.screenshot(window, "alpha");

    // The other file of the same namespace takes its place in the collection.
    const ViewerWindow second = viewer.keywordLookup(&owner, kTwo, "beta", kLink);
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(pageOf(viewer.window(second)).contains("beta page of file two"));

    viewer.close(first);
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return viewer.window(first) == nullptr; }));
    EXPECT_NE(viewer.window(second), nullptr);

    // A window that is not the viewer's stays open.
    QWidget other(&owner, Qt::Window);
    other.setObjectName(QStringLiteral("Main"));
    other.show();
    viewer.closeAll();
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return viewer.window(second) == nullptr; }));
    EXPECT_TRUE(other.isVisible());
}

TEST(ViewerTest, AMissingKeywordGivesTheBoxThenTheIndex)
{
    tests::support::TempRoots roots;
    GuiHarness harness;
    QWidget owner;
    owner.show();
    QtHelpViewer viewer(harness.messages);
    harness.messages.expect("Corvane Help", platform::ui::Answer::Ok, "Keyword not found");
    const ViewerWindow window = viewer.keywordLookup(&owner, kOne, "al", kLink);
    harness.messages.verify();
    ASSERT_NE(window, 0u);
    auto* index = viewer.window(window)->findChild<QHelpIndexWidget*>(QStringLiteral("index"));
    ASSERT_NE(index, nullptr);
    // Filtered to the keywords that start with the word.
    EXPECT_TRUE(WindowDriver::waitUntil([index] { return index->model() && index->model()->rowCount() == 1; }));
    harness.screenshot(viewer.window(window), "index");

    // Without the index on failure: the box only.
    harness.messages.expect("Corvane Help", platform::ui::Answer::Ok, "Keyword not found");
    KeywordLink noIndex = kLink;
    noIndex.indexOnFailure = false;
    EXPECT_EQ(viewer.keywordLookup(&owner, kOne, "gamma", noIndex), 0u);
    harness.messages.verify();
    // A file that is not a compiled help file opens nothing.
    EXPECT_EQ(viewer.keywordLookup(&owner, roots.base() + "/none.qch", "alpha", kLink), 0u);
}

} // namespace
} // namespace platform::devstudio::help
