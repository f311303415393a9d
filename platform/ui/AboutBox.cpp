#include "platform/ui/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/base/VersionInfo.h"
#include "platform/ui/Widgets.h"

namespace platform::ui {

AboutBox::AboutBox(const QString& caption, const QIcon& icon, const QStringList& lines, QWidget* parent)
    : Dialog(caption, parent)
{
    auto* outer = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("icon"));
    if (!icon.isNull())
        picture->setPixmap(icon.pixmap(32, 32));
    outer->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto* line = new QLabel(lines[i], this);
        line->setObjectName(QStringLiteral("line%1").arg(i + 1));
        texts->addWidget(line);
    }
    auto* ok = addButton(kOk, QStringLiteral("OK"), true);
    texts->addWidget(ok, 0, Qt::AlignRight);
    outer->addLayout(texts);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

std::string AboutBox::fileVersion()
{
    const auto info = platform::base::VersionInfo::readFile("/proc/self/exe");
    if (!info.ok())
        return {};
    return info->stringValue("FileVersion").value_or(std::string());
}

DialogShell::DialogShell(const QString& caption, QWidget* parent) : Dialog(caption, parent)
{
    m_menuBar = new QMenuBar(this);
    m_systemMenu = m_menuBar->addMenu(QString());
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    m_systemMenu->menuAction()->setIconVisibleInMenu(true);
}

void DialogShell::setProgramIcon(const QIcon& icon)
{
    setWindowIcon(icon);
    m_systemMenu->setIcon(icon);
    m_systemMenu->menuAction()->setIcon(icon);
}

void DialogShell::addSystemMenuEntry(int commandId, const QString& text)
{
    m_systemMenu->addSeparator();
    auto* action = m_systemMenu->addAction(text);
    action->setObjectName(controlName(text));
    connect(action, &QAction::triggered, this, guarded([this, commandId](bool) { systemCommand(commandId); }));
    if (layout())
        layout()->setMenuBar(m_menuBar);
}

void DialogShell::showEvent(QShowEvent* event)
{
    // The dialog's layout may have come after the entries.
    if (layout() && layout()->menuBar() != m_menuBar)
        layout()->setMenuBar(m_menuBar);
    Dialog::showEvent(event);
}

} // namespace platform::ui
