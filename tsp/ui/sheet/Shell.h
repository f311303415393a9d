#pragma once

// How the library's logic shows windows: message boxes, modal template dialogs and the
// configuration sheet. The library's logic is Qt-free; the Qt shell (qt/QtShell) binds it to
// widgets, and the unit tests put a scripted shell over FakeControls in its place.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"

namespace tsp::ui {

struct SheetPageSpec {
    const platform::ui::DialogTemplate* dialog = nullptr;
    platform::ui::PageLogic* logic = nullptr;
    std::string caption; // the tab's caption (the template's when empty)
};

struct SheetSpec {
    std::string caption;
    std::string icon; // a resource name
    std::vector<SheetPageSpec> pages;
    std::function<bool()> afterApply;
};

class Shell {
public:
    virtual ~Shell();
    // None when windows can be shown on this thread now; else why not.
    virtual std::optional<std::string> prepare() = 0;
    virtual platform::ui::MessageService& messages() = 0;
    // Runs the sheet modally: 1 after OK, 2 otherwise.
    virtual int runSheet(SheetSpec& sheet) = 0;
    // Runs a template dialog modally over its logic; the result the logic ended it with.
    virtual int runDialog(const platform::ui::DialogTemplate& dialog, platform::ui::PageLogic& logic) = 0;
};

} // namespace tsp::ui

namespace tsp::ui {
// Where defaultShell comes from: the Qt shell registers itself when the library is loaded (a
// pointer only: nothing of Qt is made before a window is shown).
void registerDefaultShell(Shell* (*provider)());
} // namespace tsp::ui
