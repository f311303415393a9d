// What the configuration UI's fuzz targets share: temporary roots made once per process, and a
// window shell that shows nothing: boxes answer OK, sheets and dialogs run over FakeControls as
// the target scripts them.

#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/ui/Sheet.h"
#include "platform/ui/testing/FakeControls.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/sheet/Shell.h"

namespace tspui_fuzz {

// Only the first call does anything; later ones return at the flag, so a process keeps one set of
// roots.
inline void makeRoots()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char base[] = "/tmp/tspui-fuzz-XXXXXX";
    if (!mkdtemp(base))
        abort();
    const std::string root = base;
    for (const char* name : {"sys", "inst", "user", "run"})
        (void)mkdir((root + "/" + name).c_str(), 0700);
    // The final 1 overwrites values inherited from the environment, which would otherwise keep
    // pointing at roots outside the temporary directory.
    setenv("QLPC_SYSROOT", (root + "/sys").c_str(), 1);
    setenv("QLPCPATH", (root + "/inst").c_str(), 1);
    setenv("QLPC_USERROOT", (root + "/user").c_str(), 1);
    setenv("QLPC_RUNDIR", (root + "/run").c_str(), 1);
}

class Boxes : public platform::ui::MessageService {
public:
    int show(platform::ui::Owner, const std::string&, const std::string&, platform::ui::Icon,
             platform::ui::Buttons) override
    {
        ++shown;
        return 1;
    }
    // Nothing here resets the count, so with a static shell it adds up over all inputs.
    int shown = 0;
};

class FuzzShell : public tsp::ui::Shell {
public:
    // Called once the rules have started; its return value becomes the sheet's result, and without
    // a script the sheet is cancelled. An entry of the controls stays null until its page is
    // created, so a script must check it before use. With a static shell the function outlives the
    // input, so one that captures locals by reference must be replaced before the next sheet runs.
    std::function<int(tsp::ui::SheetSpec&, platform::ui::SheetRules&,
                      std::vector<std::unique_ptr<platform::ui::testing::FakeControls>>&)>
        onSheet;
    std::function<void(platform::ui::testing::FakeControls&)> onDialog;

    std::optional<std::string> prepare() override { return std::nullopt; }
    platform::ui::MessageService& messages() override { return boxes; }
    int runSheet(tsp::ui::SheetSpec& sheet) override
    {
        // Sized up front because the factories below store by page index. It is declared before
        // the rules so that it is destroyed after them, as they are handed raw pointers to these
        // controls.
        std::vector<std::unique_ptr<platform::ui::testing::FakeControls>> controls(sheet.pages.size());
        std::vector<platform::ui::SheetPage> pages;
        // The index is captured by value since it changes with the loop; the references stay valid
        // because the rules that call the factories end with this function.
        for (size_t i = 0; i < sheet.pages.size(); ++i)
            pages.push_back({sheet.pages[i].dialog->caption, sheet.pages[i].logic, [&, i] {
                                 controls[i] = std::make_unique<platform::ui::testing::FakeControls>(*sheet.pages[i].dialog);
                                 controls[i]->notifyTo(sheet.pages[i].logic);
                                 return controls[i].get();
                             }});
        platform::ui::SheetRules rules(std::move(pages));
        rules.setAfterApply(sheet.afterApply);
        rules.start();
        return onSheet ? onSheet(sheet, rules, controls) : rules.cancel();
    }
    int runDialog(const platform::ui::DialogTemplate& dialog, platform::ui::PageLogic& logic) override
    {
        struct Site : platform::ui::PageSite {
            void modifiedChanged() override {}
            void endDialog(int r) override
            {
                ended = true;
                result = r;
            }
            bool ended = false;
            // The answer when the script never ends the dialog, the same 2 that runDialog falls
            // back to.
            int result = 2;
        } site;
        platform::ui::testing::FakeControls controls(dialog);
        // The logic needs its controls and site before onInitDialog, and the script runs last, so
        // it acts on a dialog that is already filled.
        logic.bind(&controls, &site);
        controls.notifyTo(&logic);
        logic.onInitDialog();
        if (onDialog)
            onDialog(controls);
        // The logic belongs to the caller and outlives the local controls and site, so it must let
        // go of both before they are destroyed.
        logic.bind(nullptr, nullptr);
        return site.ended ? site.result : 2;
    }
    Boxes boxes;
};

} // namespace tspui_fuzz
