#include "platform/ui/Form.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include "platform/ui/Widgets.h"

namespace platform::ui {

Form::Form(const QString& caption, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(caption);
}

Form::~Form()
{
    windowEnding(this);
}

QMenu* Form::menu(const QString& text)
{
    for (auto* action : menuBar()->actions())
        if (action->menu() && action->text() == text)
            return action->menu();
    auto* made = menuBar()->addMenu(text);
    made->setObjectName(controlName(text));
    return made;
}

QAction* Form::addItem(QMenu* menu, const QString& text, std::function<void()> handler)
{
    auto* action = menu->addAction(text);
    action->setObjectName(controlName(text));
    connect(action, &QAction::triggered, this, guarded([handler = std::move(handler)](bool) { handler(); }));
    return action;
}

QToolBar* Form::toolBar()
{
    if (!m_toolBar) {
        m_toolBar = addToolBar(QString());
        m_toolBar->setMovable(false);
        m_toolBar->setFloatable(false);
        m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return m_toolBar;
}

QToolButton* Form::addToolButton(const QIcon& icon, const QString& hint, std::function<void()> handler)
{
    auto* button = new QToolButton(toolBar());
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setObjectName(controlName(hint));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar()->addWidget(button);
    connect(button, &QToolButton::clicked, this, guarded([handler = std::move(handler)](bool) { handler(); }));
    return button;
}

void Form::setFixedBorder()
{
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    setFixedSize(sizeHint());
}

void Form::setHelpHandler(std::function<void()> handler)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, guarded(std::move(handler)));
}

} // namespace platform::ui
