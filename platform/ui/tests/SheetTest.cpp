// A sample property sheet on Qt: the tab bar moves only when the page agrees, pages are made
// when first shown, Apply follows the pages' changes.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabBar>

#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui {
namespace {

using testing::GuiHarness;
using testing::WindowDriver;

const DialogTemplate kFirst{1, "First", 200, 100, {{10, ControlKind::Edit, "", 10, 10, 100, 14},
                                                    {11, ControlKind::Label, "Status", 10, 40, 100, 10}}};
const DialogTemplate kSecond{2, "Second", 200, 140, {{20, ControlKind::Check, "Check", 10, 10, 100, 14}}};

// Refuses to be left while its edit holds "no"; shows the last notification in 11.
class FirstPage : public PageLogic {
public:
    void onInitDialog() override { ++inits; }
    bool onKillActive() override { return controls().text(10) != "no"; }
    void onCommand(int id, Notify what) override
    {
        if (id == 10 && what == Notify::Changed)
            setModified(true);
        if (id == 10)
            controls().setText(11, notifyName(what));
    }
    int inits = 0;
};

class SecondPage : public PageLogic {
public:
    void onInitDialog() override { ++inits; }
    bool onApply() override
    {
        ++applies;
        return true;
    }
    int inits = 0;
    int applies = 0;
};

TEST(PropertySheet, TheTabBarMovesOnlyWhenThePageAgrees)
{
    GuiHarness harness;
    FirstPage first;
    SecondPage second;
    PropertySheet sheet(QStringLiteral("Sample Sheet"), QIcon());
    sheet.addPage(&kFirst, &first);
    sheet.addPage(&kSecond, &second);
    int result = 0;
    harness.onNextModal("Sample Sheet", [&](WindowDriver& d) {
        EXPECT_EQ(d.tabs(), (QStringList{"First", "Second"}));
        EXPECT_EQ(first.inits, 1);
        EXPECT_EQ(second.inits, 0);
        EXPECT_FALSE(d.enabled("Apply"));
        d.type(10, "no");
        EXPECT_TRUE(d.enabled("Apply"));
        d.selectTab("Second");
        EXPECT_EQ(d.currentTab(), "First");
        EXPECT_EQ(sheet.rules()->current(), 0);
        EXPECT_EQ(second.inits, 0);
        d.clear(10);
        d.type(10, "yes");
        d.selectTab("Second");
        EXPECT_EQ(d.currentTab(), "Second");
        EXPECT_EQ(second.inits, 1);
        d.click("Apply");
        EXPECT_EQ(second.applies, 1);
        EXPECT_FALSE(d.enabled("Apply"));
        d.click(2);
    });
    result = sheet.run();
    EXPECT_TRUE(harness.waitForModals());
    EXPECT_EQ(result, 2);
}

} // namespace
} // namespace platform::ui
