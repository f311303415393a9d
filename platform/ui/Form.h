#pragma once

// A main form: menus whose items have '&' accelerators, a tool bar of icon-only buttons whose
// hint is their tooltip, an optional fixed border, and F1 for the program's help. Each menu
// item is a QAction (a test triggers it by its path, "&File/&Save"); a tool button's
// objectName is its hint (controlName).

#include <QMainWindow>
#include <QString>

#include <functional>

#include "platform/base/Export.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace platform::ui {

class QLPC_EXPORT Form : public QMainWindow {
    Q_OBJECT
public:
    explicit Form(const QString& caption, QWidget* parent = nullptr);
    ~Form() override;

    // A menu of the menu bar ("&File"), made on first use.
    QMenu* menu(const QString& text);
    // An item of a menu; the handler runs guarded (an exception is shown, the program goes on).
    QAction* addItem(QMenu* menu, const QString& text, std::function<void()> handler);
    // An icon-only tool button with its hint.
    QToolButton* addToolButton(const QIcon& icon, const QString& hint, std::function<void()> handler);
    QToolBar* toolBar();

    // The window cannot be resized (its size is that of its contents).
    void setFixedBorder();
    // F1 anywhere in the window.
    void setHelpHandler(std::function<void()> handler);

private:
    QToolBar* m_toolBar = nullptr;
};

} // namespace platform::ui
