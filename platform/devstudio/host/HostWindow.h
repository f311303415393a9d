#pragma once

// The editor host `devstudio`: a main window with a File menu, one plain-text editor per file in
// tabs, a tool bar for the add-ins' command buttons, and the add-ins' key bindings for the text
// editor. It is the add-ins' Application: they add commands, buttons and bindings, read the
// active document and its selection, and show their boxes through its services.
//
// Buttons and bindings an add-in added are kept in the user's settings (HKEY_CURRENT_USER
// "Software\Devstudio\Commands\<command>": "Button" 1, "Keys", "Editor") and restored when the
// command is added again at a later start, since later connections add only the command.
// Every command runs on the window's thread. There is no debugger.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "platform/devstudio/ObjectModel.h"

class QAction;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;

namespace platform::devstudio::host {

inline constexpr const char* kCommandsKey = "Software\\Devstudio\\Commands";

class EditorDocument;

class HostWindow : public QMainWindow, public Application {
    Q_OBJECT
public:
    explicit HostWindow(ui::Services services, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Opens a file in a new editor tab; false (after a box) when it cannot be read.
    bool openFile(const std::string& path);
    // The editor of the current tab, or null.
    QPlainTextEdit* currentEditor() const;
    QToolBar* addInToolBar() const { return m_toolBar; }

    // Connects each enabled add-in of the user's list (after the window shows); disconnects them
    // (before it closes).
    void connectAddIns();
    void disconnectAddIns();
    // The ProgIDs of the add-ins that took their connection.
    std::vector<std::string> connectedAddIns() const;

    // Application
    void setAddInInfo(const AddInResources& resources, CommandTarget* commands, int mediumGlyphs, int largeGlyphs,
                      Cookie cookie) override;
    bool addCommand(const std::string& text, const std::string& method, int glyph, Cookie cookie) override;
    void addCommandBarButton(ButtonStyle style, const std::string& command, Cookie cookie) override;
    void addKeyBinding(const std::string& keys, const std::string& command, const std::string& editor) override;
    Debugger* debugger() override { return nullptr; }
    void enableModeless(bool enable) override;
    Document* activeDocument() override;
    Cookie advise(ApplicationEvents& sink) override;
    void unadvise(Cookie cookie) override;
    ui::Services& services() override { return m_services; }
    ui::Owner mainWindow() override { return this; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct AddInSlot {
        std::string progId;
        AddIn* addIn = nullptr;
        CommandTarget* commands = nullptr;
        QPixmap glyphs;
        bool connected = false;
    };
    struct Command {
        Cookie cookie = kNoCookie;
        std::string method;
        std::string text;
        int glyph = 0;
        QAction* button = nullptr;
        std::vector<QAction*> bindings; // one per editor
        std::string keys;
    };

    void buildMenus();
    void save();
    void closeCurrent();
    void runCommand(const std::string& name);
    void makeButton(Command& command, const std::string& name);
    void bindKeys(Command& command, const std::string& name, const std::string& keys);
    void bindInEditor(QPlainTextEdit* editor, Command& command, const std::string& name);
    AddInSlot* slotOf(Cookie cookie);
    void raiseClosed(EditorDocument& document);

    ui::Services m_services;
    QTabWidget* m_tabs = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::vector<std::unique_ptr<EditorDocument>> m_documents;
    std::map<Cookie, AddInSlot> m_addIns;
    std::map<std::string, Command> m_commands;
    std::map<Cookie, ApplicationEvents*> m_sinks;
    Cookie m_nextCookie = 1;
    int m_modelessHold = 0;
    bool m_addInsDisconnected = true;
};

} // namespace platform::devstudio::host
