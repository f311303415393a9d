#pragma once

// Dialog 102, the maintenance console's window over MaintConsole: the output and command
// window (1000), the board and iteration lists, the buttons, the firmware path and Stop On
// Failure, and the about box from the window menu. Controls are found by their ids.

#include "admin/maint/MaintConsole.h"

#include "platform/ui/AboutBox.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiPost.h"

#include <QPlainTextEdit>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace admin::maint {

namespace ids {
inline constexpr int kDialog = 102;
inline constexpr int kOutput = 1000;
inline constexpr int kClear = 1001;
inline constexpr int kBoards = 1002;
inline constexpr int kStartPost = 1003;
inline constexpr int kReload = 1004;
inline constexpr int kBrowse = 1007;
inline constexpr int kFirmwarePath = 1008;
inline constexpr int kSave = 1009;
inline constexpr int kStatus = 1010;
inline constexpr int kIterations = 1011;
inline constexpr int kStopOnFailure = 1013;
inline constexpr int kDone = 2;
inline constexpr int kAboutCommand = 16;
inline constexpr int kAboutText = 101;
inline constexpr int kIcon = 128;
} // namespace ids

inline constexpr const char* kCaption = "KWX(tm)/KWMR(tm) Maintenance Console";
inline constexpr const char* kAboutCaption = "About Kelmor";
inline constexpr const char* kAboutLine = "KWX/KWMR Maintenance Console Ver 1.1";

// The program's picture (icon 128).
QIcon programIcon();
// The program's string resources.
const platform::ui::StringTable& strings();

// The output window: what is written stands above the line being typed, and only that line
// takes keys; Enter ends it, pasted or dropped text is typed line by line.
class ConsoleEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    ConsoleEdit(MaintConsole& console, QWidget* parent = nullptr);

    void lineAdded(const std::string& line, size_t removed);
    void inputChanged();
    void cleared();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void toEnd();

    MaintConsole& m_console;
};

class MaintConsoleDialog : public platform::ui::DialogShell {
    Q_OBJECT
public:
    MaintConsoleDialog(KwxDevice& device, platform::ui::Services services, Settings settings,
                       QWidget* parent = nullptr);
    ~MaintConsoleDialog() override;

    void command(int id) override;
    void systemCommand(int commandId) override;

    MaintConsole& console() { return m_console; }

private:
    void takeData();
    void setBusy(bool busy);

    platform::ui::UiPost m_post;
    MaintConsole m_console;
    ConsoleEdit* m_output = nullptr;
    QComboBox* m_boards = nullptr;
    QComboBox* m_iterations = nullptr;
    QLineEdit* m_firmwarePath = nullptr;
    QCheckBox* m_stopOnFailure = nullptr;
    QPushButton* m_startPost = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_status = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_done = nullptr;
    bool m_shutDown = false;
};

} // namespace admin::maint
