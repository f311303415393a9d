/*
 * Keeps a map from control id to a plain record and lets tests act on it as a user would. Setters
 * reach a record through state(), which makes it on first use, while getters go through find(),
 * which makes nothing and leaves them to answer a default. The user actions move the focus first,
 * then change the record, then notify the bound logic, so a handler that reads the control sees
 * the new state. Of the setters the logic itself calls, setText alone sends a notification.
 */
#include "platform/ui/testing/FakeControls.h"

#include <algorithm>

namespace platform::ui::testing {

FakeControls::FakeControls(const DialogTemplate& dialog)
{
    // Rows with a negative id get no record. The others get one even when their caption is not
    // taken as text, so has() is true for them.
    for (const auto& row : dialog.rows)
        if (row.id >= 0) {
            State& s = state(row.id);
            if (row.kind == ControlKind::Label || row.kind == ControlKind::Group || row.kind == ControlKind::Button ||
                row.kind == ControlKind::Default || row.kind == ControlKind::Check)
                s.text = row.caption;
        }
}

// Null for an id without a record. Going through state() here would create the record, and has()
// would then be true for a control that was merely asked about.
const FakeControls::State* FakeControls::find(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

void FakeControls::notify(int id, Notify what)
{
    if (m_logic)
        m_logic->onCommand(id, what);
}

bool FakeControls::has(int id) const { return find(id) != nullptr; }

std::string FakeControls::text(int id) const
{
    const State* s = find(id);
    return s ? s->text : std::string();
}

void FakeControls::setText(int id, const std::string& text)
{
    State& s = state(id);
    // A limit of 0 means no limit. With a limit of 3, "12345" is stored as "123"; the limit counts
    // bytes of the string.
    s.text = s.limit > 0 && text.size() > static_cast<size_t>(s.limit) ? text.substr(0, static_cast<size_t>(s.limit))
                                                                        : text;
    // Sent even when the text is unchanged or set by the logic itself, so a handler of Changed
    // that sets the same control is entered again.
    notify(id, Notify::Changed);
}

void FakeControls::setLimit(int id, int chars)
{
    State& s = state(id);
    s.limit = chars;
    // Text already there is cut to the new limit without a Changed notification.
    if (chars > 0 && s.text.size() > static_cast<size_t>(chars))
        s.text.resize(static_cast<size_t>(chars));
}

int FakeControls::limit(int id) const
{
    const State* s = find(id);
    return s ? s->limit : 0;
}

bool FakeControls::enabled(int id) const
{
    const State* s = find(id);
    return s ? s->enabled : false;
}

void FakeControls::setEnabled(int id, bool enabled) { state(id).enabled = enabled; }

bool FakeControls::visible(int id) const
{
    const State* s = find(id);
    return s ? s->visible : false;
}

void FakeControls::setVisible(int id, bool visible) { state(id).visible = visible; }

bool FakeControls::checked(int id) const
{
    const State* s = find(id);
    return s && s->checked;
}

void FakeControls::setChecked(int id, bool checked) { state(id).checked = checked; }

std::vector<std::string> FakeControls::items(int id) const
{
    const State* s = find(id);
    return s ? s->items : std::vector<std::string>();
}

void FakeControls::setItems(int id, const std::vector<std::string>& items)
{
    State& s = state(id);
    s.items = items;
    // The old row numbers mean nothing in the new list, so the selection and the current row are
    // dropped.
    s.selection.clear();
    s.current = -1;
}

void FakeControls::setItemText(int id, int row, const std::string& text)
{
    State& s = state(id);
    if (row >= 0 && static_cast<size_t>(row) < s.items.size())
        s.items[static_cast<size_t>(row)] = text;
}

std::vector<int> FakeControls::selection(int id) const
{
    const State* s = find(id);
    return s ? s->selection : std::vector<int>();
}

// Rows outside the list are skipped, and the rest is kept sorted and without duplicates: {3, 1, 3,
// 9} on four items becomes {1, 3}. The items must therefore be set before the selection.
void FakeControls::setSelection(int id, const std::vector<int>& rows)
{
    State& s = state(id);
    s.selection.clear();
    for (int row : rows)
        if (row >= 0 && static_cast<size_t>(row) < s.items.size())
            s.selection.push_back(row);
    std::sort(s.selection.begin(), s.selection.end());
    s.selection.erase(std::unique(s.selection.begin(), s.selection.end()), s.selection.end());
}

int FakeControls::current(int id) const
{
    const State* s = find(id);
    return s ? s->current : -1;
}

void FakeControls::setCurrent(int id, int row)
{
    State& s = state(id);
    s.current = row >= 0 && static_cast<size_t>(row) < s.items.size() ? row : -1;
}

void FakeControls::setColumns(int id, const std::vector<std::pair<std::string, int>>& columns)
{
    state(id).columns = columns;
}

std::vector<std::pair<std::string, int>> FakeControls::columns(int id) const
{
    const State* s = find(id);
    return s ? s->columns : std::vector<std::pair<std::string, int>>();
}

void FakeControls::editItem(int id, int row)
{
    State& s = state(id);
    if (row >= 0 && static_cast<size_t>(row) < s.items.size())
        s.editing = row;
}

int FakeControls::editing(int id) const
{
    const State* s = find(id);
    return s ? s->editing : -1;
}

// Moves the focus silently; userFocus() is the one that notifies.
void FakeControls::setFocus(int id) { m_focus = id; }

void FakeControls::userFocus(int id)
{
    if (m_focus == id)
        return;
    const int old = m_focus;
    // Set before either notification, so a handler that asks for focus() already gets the new
    // control. A negative old id means nothing had the focus, and no FocusOut is sent.
    m_focus = id;
    if (old >= 0)
        notify(old, Notify::FocusOut);
    notify(id, Notify::FocusIn);
}

void FakeControls::userType(int id, const std::string& text)
{
    userFocus(id);
    setText(id, text);
}

void FakeControls::userClick(int id)
{
    userFocus(id);
    notify(id, Notify::Clicked);
}

void FakeControls::userSelect(int id, const std::vector<int>& rows)
{
    userFocus(id);
    setSelection(id, rows);
    State& s = state(id);
    // The selection is sorted by now, so the current row is the lowest one selected: {4, 2} gives
    // 2.
    s.current = s.selection.empty() ? -1 : s.selection.front();
    notify(id, Notify::SelChange);
}

void FakeControls::userDoubleClick(int id, int row)
{
    userSelect(id, {row});
    notify(id, Notify::DoubleClick);
}

void FakeControls::userEndEdit(int id, const std::string& text)
{
    State& s = state(id);
    const int row = s.editing;
    // The edit is closed before the notification, so the handler may start another one with
    // editItem().
    s.editing = -1;
    if (row < 0)
        return;
    s.items[static_cast<size_t>(row)] = text;
    notify(id, Notify::LabelEdited);
}

} // namespace platform::ui::testing
