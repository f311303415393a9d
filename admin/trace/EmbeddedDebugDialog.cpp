#include "admin/trace/EmbeddedDebugDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/trace/MaskGridView.h"
#include "admin/trace/TraceMonitorDialog.h"
#include "platform/ui/Widgets.h"

namespace admin::trace {

EmbeddedDebugDialog::EmbeddedDebugDialog(BoardTrace& boards, platform::ui::MessageService& messages, QWidget* parent)
    : DialogShell(QString::fromUtf8(kEmbeddedCaption), parent),
      m_options(boards, messages, this, [this] { m_view->refresh(); })
{
    setProgramIcon(TraceMonitorDialog::programIcon());
    addSystemMenuEntry(kAboutCommand, QStringLiteral("&About QLMKDBG..."));

    auto* outer = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8(kEmbeddedText), this);
    platform::ui::setControlId(text, kText);
    text->setWordWrap(true);
    outer->addWidget(text);
    auto* row = new QHBoxLayout;
    m_view = new MaskGridView(m_options.grid(), kGrid, [this](GridCell cell) { m_options.toggle(cell); }, this);
    row->addWidget(m_view->widget(), 1);
    auto* side = new QVBoxLayout;
    side->addWidget(addButton(kDebugOn, QStringLiteral("Debug On")));
    side->addWidget(addButton(kDebugOff, QStringLiteral("Debug Off")));
    side->addStretch();
    side->addWidget(addButton(kDone, QStringLiteral("Done"), true));
    row->addLayout(side);
    outer->addLayout(row);
    m_view->refresh();
}

void EmbeddedDebugDialog::command(int id)
{
    switch (id) {
    case kDebugOn:
    case kDebugOff:
        m_options.debug(m_view->selection(), id == kDebugOn);
        return;
    default:
        DialogShell::command(id);
    }
}

void EmbeddedDebugDialog::systemCommand(int commandId)
{
    if ((commandId & kCommandMask) != kAboutCommand)
        return;
    TraceMonitorDialog::showAbout(this);
}

} // namespace admin::trace
