#pragma once

// Dialog 137 "Embedded Processor Debug Options": the board trace masks of every mapped channel
// in a grid like the main window's (Chan, Disp, Lamp, Ring, Hook, Key, Link, Inter, Eng), Debug
// On / Off and Done. Run modally by the main window's Board Events over the board table; every
// change is applied to the boards by the board side's worker.

#include "admin/trace/EmbeddedDebugOptions.h"
#include "platform/ui/AboutBox.h"

namespace admin::trace {

class MaskGridView;

class EmbeddedDebugDialog : public platform::ui::DialogShell {
    Q_OBJECT
public:
    static constexpr int kGrid = 1013;
    static constexpr int kDebugOn = 1010;
    static constexpr int kDebugOff = 1011;
    static constexpr int kDone = 1;
    static constexpr int kText = 1100;
    static constexpr int kAboutCommand = 16;

    EmbeddedDebugDialog(BoardTrace& boards, platform::ui::MessageService& messages, QWidget* parent = nullptr);

    void command(int id) override;
    void systemCommand(int commandId) override;
    EmbeddedDebugOptions& options() { return m_options; }

private:
    EmbeddedDebugOptions m_options;
    MaskGridView* m_view;
};

} // namespace admin::trace
