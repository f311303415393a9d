#pragma once

// The window shell of the logic tests: boxes through ScriptedMessages, every sheet and dialog
// over FakeControls, worked by the next handler the test queued. A sheet or dialog that nobody
// expected fails the test and ends as Cancel would.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/testing/FakeControls.h"
#include "platform/ui/testing/Recording.h"
#include "tsp/ui/sheet/Shell.h"

namespace tsp::ui::testing {

using platform::ui::testing::FakeControls;

struct SheetRun {
    SheetSpec* spec = nullptr;
    platform::ui::SheetRules* rules = nullptr;
    std::vector<std::unique_ptr<FakeControls>>* controls = nullptr;

    // The controls of page i (made at its first activation).
    FakeControls& page(size_t i) { return *(*controls).at(i); }
    FakeControls& current() { return page(static_cast<size_t>(rules->current())); }
    std::vector<std::string> tabs() const;
    // Selects the page with this tab caption through the rules (the veto runs).
    bool select(const std::string& caption);
};

struct DialogRun {
    const platform::ui::DialogTemplate* dialog = nullptr;
    FakeControls* controls = nullptr;
    bool ended = false;
    int result = 0;
};

class ScriptedShell : public Shell {
public:
    ScriptedShell();
    ~ScriptedShell() override;

    // The next sheet: the handler works it and gives the sheet's result (1 OK, 2 Cancel).
    void onSheet(std::function<int(SheetRun&)> handler) { m_sheets.push_back(std::move(handler)); }
    // The next dialog with this template id: the handler works its controls until the logic
    // ends it.
    void onDialog(int templateId, std::function<void(DialogRun&)> handler)
    {
        m_dialogs.push_back({templateId, std::move(handler)});
    }
    void refuseWith(std::optional<std::string> reason) { m_refusal = std::move(reason); }

    std::optional<std::string> prepare() override { return m_refusal; }
    platform::ui::MessageService& messages() override { return boxes; }
    int runSheet(SheetSpec& sheet) override;
    int runDialog(const platform::ui::DialogTemplate& dialog, platform::ui::PageLogic& logic) override;

    size_t sheetsRun() const { return m_sheetsRun; }
    size_t dialogsRun() const { return m_dialogsRun; }
    std::vector<std::string> sheetCaptions;

    platform::ui::testing::ScriptedMessages boxes;

private:
    std::deque<std::function<int(SheetRun&)>> m_sheets;
    std::deque<std::pair<int, std::function<void(DialogRun&)>>> m_dialogs;
    std::optional<std::string> m_refusal;
    size_t m_sheetsRun = 0;
    size_t m_dialogsRun = 0;
};

} // namespace tsp::ui::testing
