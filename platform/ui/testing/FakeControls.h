#pragma once

// Controls without widgets for the logic tests of pages and dialogs: each control is a record
// of what a widget would hold, made on first use (or from a DialogTemplate), and the user's
// actions (typing, focus moves, clicks, selections, item edits) deliver the notifications a
// widget would to the logic bound to it.
//
//   FakeControls controls(dialog::kStationTemplate);
//   page.bind(&controls, &site); controls.notifyTo(&page); page.onInitDialog();
//   controls.userType(1016, "15");       // focus in, the text, Changed
//   controls.userClick(1000);

#include <map>
#include <string>
#include <vector>

#include "platform/ui/Sheet.h"

namespace platform::ui::testing {

class FakeControls : public ControlPort {
public:
    FakeControls() = default;
    explicit FakeControls(const DialogTemplate& dialog);

    // Where notifications go (none: nowhere).
    void notifyTo(PageLogic* logic) { m_logic = logic; }

    bool has(int id) const override;
    std::string text(int id) const override;
    void setText(int id, const std::string& text) override;
    void setLimit(int id, int chars) override;
    bool enabled(int id) const override;
    void setEnabled(int id, bool enabled) override;
    bool visible(int id) const override;
    void setVisible(int id, bool visible) override;
    bool checked(int id) const override;
    void setChecked(int id, bool checked) override;
    std::vector<std::string> items(int id) const override;
    void setItems(int id, const std::vector<std::string>& items) override;
    void setItemText(int id, int row, const std::string& text) override;
    std::vector<int> selection(int id) const override;
    void setSelection(int id, const std::vector<int>& rows) override;
    int current(int id) const override;
    void setCurrent(int id, int row) override;
    void setColumns(int id, const std::vector<std::pair<std::string, int>>& columns) override;
    void editItem(int id, int row) override;
    int focus() const override { return m_focus; }
    void setFocus(int id) override;

    int limit(int id) const;
    std::vector<std::pair<std::string, int>> columns(int id) const;
    // The item whose label is being edited (-1 none).
    int editing(int id) const;

    // The user's actions.
    void userFocus(int id);             // FocusOut of the old control, FocusIn of the new
    void userType(int id, const std::string& text); // focus, the whole text replaced (cut to the limit)
    void userClick(int id);             // focus, Clicked
    void userSelect(int id, const std::vector<int>& rows); // current = first, SelChange
    void userDoubleClick(int id, int row);
    void userEndEdit(int id, const std::string& text); // the label editor's text, LabelEdited

private:
    struct State {
        std::string text;
        int limit = 0;
        bool enabled = true;
        bool visible = true;
        bool checked = false;
        std::vector<std::string> items;
        std::vector<int> selection;
        int current = -1;
        int editing = -1;
        std::vector<std::pair<std::string, int>> columns;
    };
    State& state(int id) { return m_controls[id]; }
    const State* find(int id) const;
    void notify(int id, Notify what);

    std::map<int, State> m_controls;
    PageLogic* m_logic = nullptr;
    int m_focus = -1;
};

} // namespace platform::ui::testing
