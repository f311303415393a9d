#pragma once

// Dialog 137 "Embedded Processor Debug Options" without its widgets: the board trace mask
// table as a grid (a row per mapped channel, no "Unk" row), the toggle and Debug On / Off rules
// of the provider grid, and every change applied to the boards (queued: the grid shows it at
// once, as there is no reply to wait for).

#include <functional>

#include "admin/trace/BoardTrace.h"
#include "admin/trace/MaskGrid.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kEmbeddedCaption = "Embedded Processor Debug Options";
inline constexpr const char* kEmbeddedText =
    "Select the Trace and Error events that you wish to enable on the Embedded Processor.";

class EmbeddedDebugOptions {
public:
    EmbeddedDebugOptions(BoardTrace& boards, platform::ui::MessageService& messages, platform::ui::Owner owner,
                         std::function<void()> refresh);

    MaskGrid& grid() { return m_grid; }
    const MaskGrid& grid() const { return m_grid; }
    void setOwner(platform::ui::Owner owner) { m_owner = owner; }

    void toggle(GridCell cell);
    // A box when nothing is selected in the eight mask columns.
    void debug(const CellSet& selected, bool on);

private:
    void changed();

    BoardTrace& m_boards;
    platform::ui::MessageService& m_messages;
    platform::ui::Owner m_owner;
    std::function<void()> m_refresh;
    MaskGrid m_grid;
};

} // namespace admin::trace
