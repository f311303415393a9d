#pragma once

// The about box: the program icon, its lines of text, and an "OK" button (id 1, result 1).
// fileVersion() is the "FileVersion" of the program's own version block, for the line that
// shows it.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <string>

#include "platform/base/Export.h"
#include "platform/ui/Dialog.h"

class QMenu;
class QMenuBar;

namespace platform::ui {

class QLPC_EXPORT AboutBox : public Dialog {
    Q_OBJECT
public:
    AboutBox(const QString& caption, const QIcon& icon, const QStringList& lines, QWidget* parent = nullptr);

    // "\StringFileInfo\040904B0\FileVersion" of /proc/self/exe; empty when it has none.
    static std::string fileVersion();
};

// A main dialog with the window menu the programs add entries to: the window manager's own
// menu takes none here, so the dialog gets a menu bar with one menu shown as the program icon,
// holding the added entries with their command ids. systemCommand(id) runs for each; the
// programs compare the id after masking with 0xFFF0.
class QLPC_EXPORT DialogShell : public Dialog {
    Q_OBJECT
public:
    static constexpr int kCommandMask = 0xFFF0;

    explicit DialogShell(const QString& caption, QWidget* parent = nullptr);

    void setProgramIcon(const QIcon& icon);
    // A separator, then an entry ("&About Kelmor...") with its command id.
    void addSystemMenuEntry(int commandId, const QString& text);
    QMenu* systemMenu() const { return m_systemMenu; }

    virtual void systemCommand(int commandId) {}

protected:
    void showEvent(QShowEvent* event) override;

private:
    QMenuBar* m_menuBar;
    QMenu* m_systemMenu;
};

} // namespace platform::ui
