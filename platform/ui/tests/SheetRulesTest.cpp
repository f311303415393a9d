// The Qt-free sheet rules, data exchange and the host decision, over fake pages and controls.

#include <gtest/gtest.h>

#include "platform/ui/Sheet.h"
#include "platform/ui/testing/FakeControls.h"
#include "platform/ui/testing/Recording.h"

namespace platform::ui {
namespace {

using testing::FakeControls;

// A page that logs what the sheet asks of it, and vetoes leaving while `veto` is set.
class LoggingPage : public PageLogic {
public:
    // The log is a reference shared by the pages of a sheet, so calls to different pages appear in
    // one common order.
    LoggingPage(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void onInitDialog() override { m_log.push_back(m_name + ".init"); }
    void onSetActive() override { m_log.push_back(m_name + ".active"); }
    // The call is logged before the answer, so a refused leave shows in the log too.
    bool onKillActive() override
    {
        m_log.push_back(m_name + ".kill");
        return !veto;
    }
    bool onApply() override
    {
        m_log.push_back(m_name + ".apply");
        return !refuseApply;
    }
    void onReset() override { m_log.push_back(m_name + ".reset"); }
    // A change marks the page as modified, which is what enables Apply. Other notices, such as
    // FocusOut, are just logged.
    void onCommand(int id, Notify what) override
    {
        m_log.push_back(m_name + "." + std::to_string(id) + "." + notifyName(what));
        if (what == Notify::Changed)
            setModified(true);
    }
    bool veto = false;
    bool refuseApply = false;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Ties page i to logic[i] and controls[i]. The callbacks hold this sheet's address, so it must
// stay where it was made.
struct Sheet {
    explicit Sheet(size_t pages)
    {
        std::vector<SheetPage> list;
        for (size_t i = 0; i < pages; ++i) {
            // The rules keep raw pointers to the pages. Holding them by unique_ptr keeps those
            // addresses fixed while the vector grows.
            logic.push_back(std::make_unique<LoggingPage>("p" + std::to_string(i), log));
            controls.push_back(std::make_unique<FakeControls>());
            // The factory runs when the page is first shown. It connects the controls to the logic
            // before handing them over, so that later notices reach the page.
            list.push_back({"Page " + std::to_string(i), logic.back().get(), [this, i] {
                                log.push_back("make" + std::to_string(i));
                                controls[i]->notifyTo(logic[i].get());
                                return controls[i].get();
                            }});
        }
        rules = std::make_unique<SheetRules>(std::move(list));
        // Stands for the write that follows the pages' own apply steps; refuseWrite makes it fail.
        rules->setAfterApply([this] {
            log.push_back("afterApply");
            return !refuseWrite;
        });
    }
    // Hands over the log and leaves it empty, so each expectation covers just the events since the
    // last take.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::vector<std::unique_ptr<LoggingPage>> logic;
    std::vector<std::unique_ptr<FakeControls>> controls;
    // Declared after the pages and controls, so it is destroyed before the objects it points to.
    std::unique_ptr<SheetRules> rules;
    bool refuseWrite = false;
};

using Log = std::vector<std::string>;

TEST(SheetRules, PagesAreMadeWhenFirstShownAndLeftOnlyWhenTheyAgree)
{
    Sheet sheet(3);
    sheet.rules->start();
    EXPECT_EQ(sheet.take(), (Log{"make0", "p0.init", "p0.active"}));
    // Typing leaves the focus in control 10, which is why a FocusOut comes first when the page is
    // left. The take below discards the typing's own entries.
    sheet.controls[0]->userType(10, "x");
    sheet.take();
    // Leaving: the focused control hands its edit over first, then the page may veto.
    sheet.logic[0]->veto = true;
    // A veto stops the switch before page 2 is made, so the log ends at p0.kill and page 0 stays
    // current.
    EXPECT_FALSE(sheet.rules->select(2));
    EXPECT_EQ(sheet.take(), (Log{"p0.10.FocusOut", "p0.kill"}));
    EXPECT_EQ(sheet.rules->current(), 0);
    sheet.logic[0]->veto = false;
    EXPECT_TRUE(sheet.rules->select(2));
    EXPECT_EQ(sheet.take(), (Log{"p0.10.FocusOut", "p0.kill", "make2", "p2.init", "p2.active"}));
    EXPECT_TRUE(sheet.rules->select(0));
    // Page 0 is not made or initialised a second time, just activated, and no FocusOut appears as
    // nothing was typed on page 2.
    EXPECT_EQ(sheet.take(), (Log{"p2.kill", "p0.active"}));
    EXPECT_FALSE(sheet.rules->initialised(1));
}

TEST(SheetRules, ApplyRunsEveryInitialisedPageInOrderThenTheWrite)
{
    Sheet sheet(3);
    sheet.rules->start();
    // Going to page 2 and back leaves pages 0 and 2 initialised and page 1 unmade, so apply has a
    // gap to step over.
    sheet.rules->select(2);
    sheet.rules->select(0);
    EXPECT_FALSE(sheet.rules->applyEnabled());
    sheet.controls[0]->userType(10, "x");
    EXPECT_TRUE(sheet.rules->applyEnabled());
    sheet.take();
    EXPECT_TRUE(sheet.rules->apply());
    // The current page alone is asked to agree by kill, then the initialised pages apply in index
    // order. The write comes last, after both have accepted.
    EXPECT_EQ(sheet.take(), (Log{"p0.10.FocusOut", "p0.kill", "p0.apply", "p2.apply", "afterApply"}));
    EXPECT_FALSE(sheet.rules->applyEnabled());

    // A page that refuses becomes current; a failed write keeps Apply enabled.
    sheet.controls[0]->userType(10, "y");
    sheet.logic[2]->refuseApply = true;
    sheet.take();
    EXPECT_FALSE(sheet.rules->ok());
    // The sheet moves to the refusing page, so the user sees where the trouble is.
    EXPECT_EQ(sheet.rules->current(), 2);
    sheet.logic[2]->refuseApply = false;
    sheet.refuseWrite = true;
    EXPECT_FALSE(sheet.rules->ok());
    // The pages accepted this time but the write did not, so the changes still count as unsaved.
    EXPECT_TRUE(sheet.rules->applyEnabled());
    sheet.take();
    EXPECT_EQ(sheet.rules->cancel(), 2);
    // Cancel resets the pages that were initialised; page 1 was not made and so gets no call.
    EXPECT_EQ(sheet.take(), (Log{"p0.reset", "p2.reset"}));
}

TEST(DataExchange, NumbersAndLimits)
{
    FakeControls controls;
    testing::ScriptedMessages boxes;
    boxes.setRender(false);
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
        const char* box;
    };
    // Text that is no whole number gets one message and a number outside the limits another: "-1"
    // is read and then found too low. The twenty nines are too long to be read as a number, so
    // they count as no integer.
    for (const Case& c : {Case{"4000", 4000u, nullptr}, Case{" 12 ", 12u, nullptr}, Case{"abc", {}, "Please enter an integer."},
                          Case{"", {}, "Please enter an integer."}, Case{"1x", {}, "Please enter an integer."},
                          Case{"-1", {}, "Please enter an integer between 0 and 100000."},
                          Case{"100001", {}, "Please enter an integer between 0 and 100000."},
                          Case{"99999999999999999999", {}, "Please enter an integer."}}) {
        controls.setText(5, c.text);
        // Focus starts on another control, so a move to 5 can come only from the failure.
        controls.setFocus(1);
        // 7 is a marker: a failed read must leave the member as it was.
        uint32_t member = 7;
        if (c.box)
            boxes.expect("Caption", 1, c.box);
        DataExchange dx(controls, boxes, "Caption", true);
        dx.unsignedInteger(5, member, 0, 100000);
        EXPECT_EQ(dx.failed(), !c.value) << c.text;
        EXPECT_EQ(member, c.value.value_or(7)) << c.text;
        EXPECT_EQ(controls.focus(), c.value ? 1 : 5) << c.text;
    }
    EXPECT_EQ(boxes.shown().at(0).icon, Icon::Warning);
    std::string text = "abcdefghijk";
    // false reverses the direction, from the member to the control.
    DataExchange fill(controls, boxes, "Caption", false);
    // The 11 letters are cut to the limit of 9, and the control takes over the same limit.
    fill.text(6, text, 9);
    EXPECT_EQ(controls.text(6), "abcdefghi");
    EXPECT_EQ(controls.limit(6), 9);
}

TEST(HostDecision, WhoOwnsTheApplication)
{
    using Action = HostDecision::Action;
    struct Case {
        HostInstance instance;
        bool sameThread;
        bool display;
        Action action;
        const char* reason;
    };
    // With no application the thread does not matter but a display is needed. With a widget
    // application the display does not matter but the thread does. The other two kinds are refused
    // even when both conditions hold.
    for (const Case& c : {
             Case{HostInstance::None, true, true, Action::Make, ""},
             Case{HostInstance::None, false, true, Action::Make, ""},
             Case{HostInstance::None, true, false, Action::Refuse, "no display"},
             Case{HostInstance::Widgets, true, false, Action::Use, ""},
             Case{HostInstance::Widgets, false, true, Action::Refuse, "not the GUI thread"},
             Case{HostInstance::Core, true, true, Action::Refuse, "no widget application"},
             Case{HostInstance::Gui, true, true, Action::Refuse, "no widget application"},
         }) {
        const HostDecision d = decideHost(c.instance, c.sameThread, c.display);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.reason, c.reason);
    }
}

} // namespace
} // namespace platform::ui
