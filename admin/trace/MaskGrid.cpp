#include "admin/trace/MaskGrid.h"

#include "admin/trace/TraceMasks.h"

namespace admin::trace {

MaskGrid::MaskGrid(std::vector<GridColumn> columns, MaskAt mask) : m_columns(std::move(columns)), m_mask(std::move(mask))
{
}

std::vector<GridColumn> MaskGrid::providerColumns()
{
    return {{"Port", TspBit::AllShown}, {"Lamp", TspBit::Lamp}, {"Disp", TspBit::Disp},
            {"Parse", TspBit::Parse},   {"Hook", TspBit::Hook}, {"Key", TspBit::Key},
            {"Req", TspBit::Req},       {"Evt", TspBit::Evt},   {"Eng", TspBit::Eng}};
}

std::vector<GridColumn> MaskGrid::boardColumns()
{
    return {{"Chan", kBoardMaskDefault}, {"Disp", BoardBit::Disp}, {"Lamp", BoardBit::Lamp},
            {"Ring", BoardBit::Ring},    {"Hook", BoardBit::Hook}, {"Key", BoardBit::Key},
            {"Link", BoardBit::Link},    {"Inter", BoardBit::Inter}, {"Eng", BoardBit::Eng}};
}

bool MaskGrid::inside(GridCell cell) const
{
    return cell.row >= 0 && cell.row < rowCount() && cell.column >= 0 && cell.column < columnCount();
}

std::string MaskGrid::text(int row, int column) const
{
    if (!inside({row, column}))
        return {};
    if (column == kPortColumn && row < unknownRow())
        return m_label ? m_label(row) : std::to_string(row);
    if (column == kPortColumn)
        return "Unk";
    return (m_mask(row) & m_columns[column].bit) ? "*" : " ";
}

bool MaskGrid::toggle(GridCell cell)
{
    if (!inside(cell))
        return false;
    uint32_t& mask = m_mask(cell.row);
    const uint32_t bit = m_columns[cell.column].bit;
    mask = (mask & bit) ? (mask & ~bit) : (mask | bit);
    return true;
}

bool MaskGrid::apply(const CellSet& selected, bool on)
{
    bool any = false;
    for (const GridCell& cell : selected)
        any = any || (cell.column != kPortColumn && inside(cell));
    if (!any)
        return false;
    for (const GridCell& cell : selected) {
        if (cell.column == kPortColumn || !inside(cell))
            continue;
        uint32_t& mask = m_mask(cell.row);
        const uint32_t bit = m_columns[cell.column].bit;
        mask = on ? (mask | bit) : (mask & ~bit);
    }
    return true;
}

CellSet MaskGrid::followFirstColumn(const CellSet& before, const CellSet& after) const
{
    CellSet result = after;
    for (int row = 0; row < rowCount(); ++row) {
        const bool was = before.count({row, kPortColumn}) != 0;
        const bool is = after.count({row, kPortColumn}) != 0;
        if (was == is)
            continue;
        for (int column = 1; column < columnCount(); ++column) {
            if (is)
                result.insert({row, column});
            else
                result.erase({row, column});
        }
    }
    return result;
}

CellSet MaskGrid::toggleSelection(const CellSet& selected, GridCell current) const
{
    if (!inside(current))
        return selected;
    CellSet result = selected;
    const bool select = result.count(current) == 0;
    auto flip = [&](GridCell cell) {
        if (select)
            result.insert(cell);
        else
            result.erase(cell);
    };
    flip(current);
    if (current.column == kPortColumn)
        for (int column = 1; column < columnCount(); ++column)
            flip({current.row, column});
    return result;
}

} // namespace admin::trace
