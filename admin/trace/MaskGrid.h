#pragma once

// The grid of trace masks: one row per provider line ("%d" of the line in the Port column), then
// the row "Unk" for the engineering mask, and one column per bit. The board grid has a row per
// board channel (labelled with the channel's number) and no "Unk" row. A cell is "*" when its row's
// mask has the column's bit. The grid's selection belongs to the window; the rules that change
// masks or selections from it live here, so they are the same for every grid that edits masks.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace admin::trace {

struct GridCell {
    int row = 0;
    int column = 0;
    auto operator<=>(const GridCell&) const = default;
};
using CellSet = std::set<GridCell>;

struct GridColumn {
    const char* header;
    uint32_t bit;
};

class MaskGrid {
public:
    static constexpr int kPortColumn = 0;

    // `masks` holds one mask per row: rows 0 .. lineCount - 1 for the lines, then the engineering
    // mask's row; `mask(row)` gives each. The masks stay the caller's.
    using MaskAt = std::function<uint32_t&(int row)>;
    MaskGrid(std::vector<GridColumn> columns, MaskAt mask);

    // The provider grid's columns in slot order: "Port" stands for all eight bits.
    static std::vector<GridColumn> providerColumns();
    // The board grid's: "Chan" stands for Disp to Link (neither Inter nor Eng).
    static std::vector<GridColumn> boardColumns();

    void setLineCount(size_t lines) { m_lines = lines; }
    size_t lineCount() const { return m_lines; }
    // The first column's text of a line's row (default: the row's number), and whether the
    // "Unk" row follows the lines.
    void setRowLabel(std::function<std::string(int row)> label) { m_label = std::move(label); }
    void setUnknownRow(bool shown) { m_unknownShown = shown; }
    int rowCount() const { return static_cast<int>(m_lines) + (m_unknownShown ? 1 : 0); }
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    const std::vector<GridColumn>& columns() const { return m_columns; }
    // The last row, whatever the number of lines.
    int unknownRow() const { return static_cast<int>(m_lines); }

    std::string text(int row, int column) const;

    // A double-click: the mask loses the column's bits when it has any of them, else gains them
    // all. False for a cell outside the grid (nothing changes).
    bool toggle(GridCell cell);
    // Debug On / Debug Off: sets or clears each selected cell's bit in its row's mask (the
    // first column's cells are not counted). False when no such cell is selected.
    bool apply(const CellSet& selected, bool on);
    // Selecting or clearing a cell of the first column selects or clears the rest of its row.
    // `before` and `after` are the selections around one change; gives the selection to show.
    CellSet followFirstColumn(const CellSet& before, const CellSet& after) const;
    // The "S" key on the current cell: its selection flips (on the first column, its row's too).
    CellSet toggleSelection(const CellSet& selected, GridCell current) const;

private:
    bool inside(GridCell cell) const;
    std::vector<GridColumn> m_columns;
    MaskAt m_mask;
    size_t m_lines = 0;
    std::function<std::string(int row)> m_label;
    bool m_unknownShown = true;
};

} // namespace admin::trace
