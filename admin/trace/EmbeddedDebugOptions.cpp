#include "admin/trace/EmbeddedDebugOptions.h"

#include <string>

#include "admin/trace/TraceMonitor.h"

namespace admin::trace {

EmbeddedDebugOptions::EmbeddedDebugOptions(BoardTrace& boards, platform::ui::MessageService& messages,
                                           platform::ui::Owner owner, std::function<void()> refresh)
    : m_boards(boards), m_messages(messages), m_owner(owner), m_refresh(std::move(refresh)),
      m_grid(MaskGrid::boardColumns(),
             [this](int row) -> uint32_t& { return m_boards.table()[static_cast<size_t>(row)].mask; })
{
    m_grid.setUnknownRow(false);
    m_grid.setLineCount(m_boards.table().size());
    m_grid.setRowLabel(
        [this](int row) { return std::to_string(m_boards.table()[static_cast<size_t>(row)].channel); });
}

void EmbeddedDebugOptions::changed()
{
    m_boards.apply();
    if (m_refresh)
        m_refresh();
}

void EmbeddedDebugOptions::toggle(GridCell cell)
{
    if (m_grid.toggle(cell))
        changed();
}

void EmbeddedDebugOptions::debug(const CellSet& selected, bool on)
{
    if (!m_grid.apply(selected, on)) {
        m_messages.show(m_owner, kNoItemsText, kNoItemsCaption, platform::ui::Icon::None, platform::ui::Buttons::Ok);
        return;
    }
    changed();
}

} // namespace admin::trace
