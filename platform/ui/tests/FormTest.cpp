// The sample form worked through the driver: controls by caption and by id, real clicks, keys
// and typing, menu paths, list rows, colours, and the screenshot every test leaves.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QToolButton>

#include "SampleWindows.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// One form is worked from start to end, so the counters add up across the steps and the order of
// the steps matters.
TEST(FormTest, TheDriverWorksEveryKindOfControl)
{
    GuiHarness harness;
    SampleForm form(harness.services());
    form.show();
    WindowDriver d(&form);

    // By caption, without '&' and trailing blanks; by hint for an icon-only button.
    ASSERT_NE(d.find<QCheckBox>("Automatic Master Assign"), nullptr);
    EXPECT_EQ(d.find<QCheckBox>("Automatic Master Assign")->layoutDirection(), Qt::RightToLeft);
    ASSERT_NE(d.find<QToolButton>("Save Configuration"), nullptr);
    EXPECT_EQ(d.find<QToolButton>("Save Configuration")->toolTip(), QStringLiteral("Save Configuration"));

    d.click("Save Configuration");
    EXPECT_TRUE(d.trigger("&File/&Save"));
    // The tool button and the menu item each add one, so both reach the same save.
    EXPECT_EQ(form.saves, 2);
    d.click("Count");
    EXPECT_EQ(form.clicks, 1);

    // The drop list is filled again each time it drops down.
    d.choose("Board", "2-QL000203");
    // The count rises with each choose(), which shows that the driver really drops the list down
    // and does not just set the current item.
    EXPECT_EQ(form.refills, 1);
    EXPECT_EQ(d.text("Board"), QStringLiteral("2-QL000203"));
    d.choose("Board", "3-QL000204");
    EXPECT_EQ(form.refills, 2);

    d.setChecked("Automatic Master Assign", true);
    EXPECT_TRUE(form.master->isChecked());
    d.type("Name", "KWX 1");
    EXPECT_EQ(d.text("Name"), QStringLiteral("KWX 1"));

    d.doubleClickRow("Boards", 1);
    // Rows count from zero, so row 1 is the second board, the same one whose texts are checked
    // below.
    EXPECT_EQ(form.doubleClicked, std::vector<int>{1});
    d.key("Boards", Qt::Key_Delete);
    // Exactly one entry: the driver's key press is followed by a release, and the form notes it
    // once.
    EXPECT_EQ(form.keysUp, std::vector<int>{Qt::Key_Delete});
    const auto rows = d.rows("Boards");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (QStringList{"1", "QL000202", "8"}));
    // Only the second row carries an icon, so the pair of checks tells a set icon from one that
    // every row would have.
    EXPECT_FALSE(form.list->topLevelItem(1)->icon(0).isNull());
    EXPECT_TRUE(form.list->topLevelItem(0)->icon(0).isNull());

    EXPECT_FALSE(d.enabled("Stop Service"));
    EXPECT_TRUE(d.enabled("Count"));
    // A hidden control can still be found by its name; the driver reports it as not visible
    // instead of failing the test.
    EXPECT_FALSE(d.visible("Hidden"));
    EXPECT_TRUE(d.visible("Service Status"));
    EXPECT_EQ(d.text("Service Status"), QStringLiteral("Running"));
    EXPECT_EQ(d.background("Service Status"), QColor(255, 255, 0));
    EXPECT_EQ(d.foreground("Service Status"), QColor(0, 0, 255));
    EXPECT_EQ(d.text("System Setup and Status"), QStringLiteral("System Setup and Status"));
}

TEST(FormTest, MissingControlsAndMenuItemsFailTheTest)
{
    GuiHarness harness;
    SampleForm form(harness.services());
    form.show();
    WindowDriver d(&form);
    // A missing control must show up as a test failure that names it, so the message is checked
    // for the text that was looked for.
    EXPECT_NONFATAL_FAILURE(d.find<QPushButton>("No Such Button"), "No Such Button");
    EXPECT_NONFATAL_FAILURE(d.trigger("&File/&Print"), "&Print");
    // The button exists but is disabled. The driver refuses the click, as a user could not make it
    // either.
    EXPECT_NONFATAL_FAILURE(d.click("Stop Service"), "disabled");
}

// The inner block ends the harness and the form before the picture is read, so path and size are
// copied out while both still exist.
TEST(FormTest, EveryTestLeavesItsWindowsScreenshotWithTheWindowsSize)
{
    std::string path;
    QSize size;
    {
        GuiHarness harness;
        SampleForm form(harness.services());
        form.show();
        size = form.size();
        path = platform::ui::testing::screenshotPath("");
    }
    ASSERT_FALSE(path.empty());
    // The file is named after the suite and the test, so renaming this test means changing this
    // string too.
    EXPECT_NE(path.find("/FormTest.EveryTestLeavesItsWindowsScreenshotWithTheWindowsSize.png"), std::string::npos);
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull()) << path;
    // Equal sizes show that the picture holds the whole form, neither scaled nor cut.
    EXPECT_EQ(image.size(), size);
}

} // namespace
} // namespace platform::ui::tests
