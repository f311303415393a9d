/*
 * Runs a tabbed text editor and serves it to add-ins as their Application. connectAddIns creates
 * each enabled add-in and passes it this window and a cookie; with that cookie the add-in hands
 * over its command object and adds commands and buttons. A tool-bar button or shortcut ends in
 * runCommand, which finds the command by name and invokes its method on the owning add-in's
 * target. Buttons and keys are also stored per user, and addCommand restores them at a later
 * connection. disconnectAddIns ends it all, from closeEvent or else from the destructor.
 */
#include "platform/devstudio/host/HostWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolBar>

#include "platform/devstudio/AddInList.h"
#include "platform/devstudio/SelectionRules.h"
#include "platform/registry/Key.h"
#include "platform/ui/com/Activation.h"

namespace platform::devstudio::host {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

constexpr int kGlyphWidth = 16;
constexpr const char* kTitle = "devstudio";
constexpr const char* kTextEditor = "Text";

std::string commandKey(const std::string& name) { return std::string(kCommandsKey) + "\\" + name; }

// The name becomes a single registry key below kCommandsKey; a backslash would turn it into a path
// of several keys. At most 255 bytes are accepted.
bool plainName(const std::string& name)
{
    return !name.empty() && name.find('\\') == std::string::npos && name.size() < 256;
}

} // namespace

// One open file: the document, its text document and its selection are this one object, over
// the editor's cursor.
class EditorDocument final : public Document, public TextDocument, public TextSelection {
public:
    EditorDocument(QPlainTextEdit* editor, std::string path) : editor(editor), path(std::move(path)) {}

    TextDocument* textDocument() override { return this; }
    TextSelection* selection() override { return editor ? this : nullptr; }

    std::optional<std::string> text() override
    {
        if (!editor)
            return std::nullopt;
        QString selected = editor->textCursor().selectedText();
        // The cursor gives a paragraph separator for a line end.
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return selected.toStdString();
    }
    bool charLeft(int extend, long count) override { return move(&SelectionRules::charLeft, extend, count); }
    bool charRight(int extend, long count) override { return move(&SelectionRules::charRight, extend, count); }
    bool wordLeft(int extend, long count) override { return move(&SelectionRules::wordLeft, extend, count); }
    bool wordRight(int extend, long count) override { return move(&SelectionRules::wordRight, extend, count); }

    // Becomes null by itself when the editor widget is destroyed; the methods above and move()
    // test it before use.
    QPointer<QPlainTextEdit> editor;
    std::string path;

private:
    using Rule = SelectionState (*)(std::u16string_view, SelectionState, int, long);
    // Runs one of the SelectionRules on the editor's cursor. The rule can be used as it is because
    // toPlainText() has one UTF-16 unit for each cursor position, a line end included. Without an
    // editor, or with an extend other than 0 or 1, it returns false and changes nothing.
    bool move(Rule rule, int extend, long count)
    {
        if (!editor || (extend != 0 && extend != 1))
            return false;
        const std::u16string text = editor->toPlainText().toStdU16String();
        QTextCursor cursor = editor->textCursor();
        const SelectionState from{static_cast<size_t>(cursor.anchor()), static_cast<size_t>(cursor.position())};
        const SelectionState to = rule(text, from, extend, count);
        // The order matters: the first call puts both ends on the anchor, the second moves only
        // the active end. With anchor 5 and active 2 this selects 2 to 5 with the cursor at 2.
        cursor.setPosition(static_cast<int>(to.anchor));
        cursor.setPosition(static_cast<int>(to.active), QTextCursor::KeepAnchor);
        // textCursor() gave a copy, so the editor's selection changes only with this call.
        editor->setTextCursor(cursor);
        return true;
    }
};

HostWindow::HostWindow(ui::Services services, QWidget* parent) : QMainWindow(parent), m_services(services)
{
    setObjectName(QStringLiteral("devstudio"));
    setWindowTitle(QString::fromLatin1(kTitle));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("editors"));
    m_tabs->setDocumentMode(true);
    setCentralWidget(m_tabs);
    m_toolBar = addToolBar(QStringLiteral("Add-ins"));
    m_toolBar->setObjectName(QStringLiteral("addInToolBar"));
    // The first call creates the status bar, where the commands' status texts appear.
    statusBar();
    buildMenus();
    resize(720, 480);
}

HostWindow::~HostWindow()
{
    // Runs while the members still exist, because deleting the commands' actions calls back into
    // m_commands. After a closeEvent it returns at once.
    disconnectAddIns();
}

void HostWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open..."));
    open->setObjectName(QStringLiteral("&Open..."));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        ui::FileRequest request;
        request.caption = "Open";
        request.filter = "C/C++ Files (*.c;*.cpp;*.h)|*.c;*.cpp;*.h|All Files (*.*)|*.*||";
        if (auto path = m_services.files.open(this, request))
            openFile(*path);
    });
    QAction* saveAction = file->addAction(QStringLiteral("&Save"));
    saveAction->setObjectName(QStringLiteral("&Save"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] { save(); });
    QAction* closeAction = file->addAction(QStringLiteral("&Close"));
    closeAction->setObjectName(QStringLiteral("&Close"));
    connect(closeAction, &QAction::triggered, this, [this] { closeCurrent(); });
    file->addSeparator();
    QAction* exitAction = file->addAction(QStringLiteral("E&xit"));
    exitAction->setObjectName(QStringLiteral("E&xit"));
    connect(exitAction, &QAction::triggered, this, [this] { close(); });
}

// A path that does not exist opens as an empty editor, and the file is created by the first save.
// False is returned only when an existing file cannot be read.
bool HostWindow::openFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    QString text;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_services.messages.show(this, "Cannot open the file " + path + ".", kTitle, ui::Icon::Error,
                                     ui::Buttons::Ok);
            return false;
        }
        text = QString::fromUtf8(file.readAll());
    }
    auto* editor = new QPlainTextEdit(m_tabs);
    editor->setObjectName(QString::fromStdString("editor:" + path));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setPlainText(text);
    m_documents.push_back(std::make_unique<EditorDocument>(editor, path));
    // Shortcuts are installed per editor, so keys bound before this file was opened have to be
    // added to its editor here.
    for (auto& [name, command] : m_commands)
        if (!command.keys.empty())
            bindInEditor(editor, command, name);
    m_tabs->setCurrentIndex(m_tabs->addTab(editor, QFileInfo(QString::fromStdString(path)).fileName()));
    editor->setFocus();
    // By now the tab is current, so a sink that asks for activeDocument() gets this document. The
    // loop runs over a copy of m_sinks, so a handler may advise or unadvise without breaking it;
    // such a change counts from the next event.
    for (auto& [cookie, sink] : std::map<Cookie, ApplicationEvents*>(m_sinks))
        sink->documentOpened(*m_documents.back());
    return true;
}

QPlainTextEdit* HostWindow::currentEditor() const { return qobject_cast<QPlainTextEdit*>(m_tabs->currentWidget()); }

void HostWindow::save()
{
    QPlainTextEdit* editor = currentEditor();
    for (auto& document : m_documents) {
        if (document->editor != editor)
            continue;
        QFile file(QString::fromStdString(document->path));
        // When opening or writing reports a failure, the return below leaves the document marked
        // as modified.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(editor->toPlainText().toUtf8()) < 0) {
            m_services.messages.show(this, "Cannot write the file " + document->path + ".", kTitle, ui::Icon::Error,
                                     ui::Buttons::Ok);
            return;
        }
        editor->document()->setModified(false);
    }
}

void HostWindow::raiseClosed(EditorDocument& document)
{
    for (auto& [cookie, sink] : std::map<Cookie, ApplicationEvents*>(m_sinks))
        sink->documentClosed(document);
}

void HostWindow::closeCurrent()
{
    QPlainTextEdit* editor = currentEditor();
    if (!editor)
        return;
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        if ((*it)->editor == editor) {
            // The sinks are told while the document and its editor are still whole; the next line
            // destroys the document, so no sink may keep a pointer to it.
            raiseClosed(**it);
            m_documents.erase(it);
            break;
        }
    }
    // removeTab only takes the page out of the tabs, so the editor must be deleted separately.
    // deleteLater waits for the event loop, in case the call came from the editor's own event
    // handling.
    m_tabs->removeTab(m_tabs->indexOf(editor));
    editor->deleteLater();
}

// The object belongs to m_documents and goes when its tab is closed. Null when no tab is open.
Document* HostWindow::activeDocument()
{
    QPlainTextEdit* editor = currentEditor();
    for (auto& document : m_documents)
        if (editor && document->editor == editor)
            return document.get();
    return nullptr;
}

// --- add-ins ------------------------------------------------------------------------------------

void HostWindow::connectAddIns()
{
    // Lets a later disconnectAddIns do its work again after add-ins are connected anew.
    m_addInsDisconnected = false;
    for (const AddInEntry& entry : listAddIns()) {
        if (!entry.enabled)
            continue;
        auto made = ui::com::createInstance<AddIn>(entry.progId);
        if (!made) {
            m_services.messages.show(this, "The add-in " + entry.progId + " could not be loaded: " + made.text(),
                                     kTitle, ui::Icon::Warning, ui::Buttons::Ok);
            continue;
        }
        // Add-in connections and event sinks draw from one counter, so a sink's cookie can't be
        // mistaken for an add-in's.
        const Cookie cookie = m_nextCookie++;
        // The slot has to be in the map before onConnection: the add-in calls setAddInInfo and
        // addCommand from inside it, and both look the cookie up through slotOf.
        AddInSlot& slot = m_addIns[cookie];
        slot.progId = entry.progId;
        slot.addIn = made.value();
        // An add-in that leaves this untouched counts as not connected.
        bool connected = false;
        slot.addIn->onConnection(this, !entry.connectedBefore, cookie, connected);
        if (!connected) {
            // Not connected: nothing it handed over is kept.
            if (slot.commands)
                slot.commands->release();
            slot.addIn->release();
            for (auto it = m_commands.begin(); it != m_commands.end();)
                it = it->second.cookie == cookie ? m_commands.erase(it) : std::next(it);
            m_addIns.erase(cookie);
            continue;
        }
        slot.connected = true;
        // Recorded only after the add-in took the connection, so one that refused is told again
        // next time that it is its first.
        if (!entry.connectedBefore)
            (void)markConnected(entry.progId);
    }
}

void HostWindow::disconnectAddIns()
{
    // Closing the window and destroying it both lead here; the flag makes the second call do
    // nothing.
    if (m_addInsDisconnected)
        return;
    m_addInsDisconnected = true;
    // Sinks hear of the shutdown before any add-in is disconnected, over a copy of the map, since
    // a handler may unadvise itself.
    for (auto& [cookie, sink] : std::map<Cookie, ApplicationEvents*>(m_sinks))
        sink->beforeApplicationShutDown();
    for (auto& [cookie, slot] : m_addIns) {
        // The add-in does its own cleanup first, while the host still holds references to it and
        // to its command object.
        slot.addIn->onDisconnection();
        if (slot.commands)
            slot.commands->release();
        slot.commands = nullptr;
        slot.addIn->release();
    }
    m_addIns.clear();
    for (auto& [name, command] : m_commands) {
        delete command.button;
        for (QAction* binding : command.bindings)
            delete binding;
    }
    m_commands.clear();
}

std::vector<std::string> HostWindow::connectedAddIns() const
{
    std::vector<std::string> names;
    for (const auto& [cookie, slot] : m_addIns)
        if (slot.connected)
            names.push_back(slot.progId);
    return names;
}

// Null for a number that is not a current add-in connection, a sink's cookie included. The callers
// use this to turn down calls with a wrong cookie.
HostWindow::AddInSlot* HostWindow::slotOf(Cookie cookie)
{
    auto found = m_addIns.find(cookie);
    return found == m_addIns.end() ? nullptr : &found->second;
}

void HostWindow::setAddInInfo(const AddInResources& resources, CommandTarget* commands, int mediumGlyphs, int,
                              Cookie cookie)
{
    AddInSlot* slot = slotOf(cookie);
    if (!slot)
        return;
    // The new object is referenced before the old one is released; when both are the same object,
    // the other order could drop its last reference.
    if (commands)
        commands->addRef();
    if (slot->commands)
        slot->commands->release();
    slot->commands = commands;
    // Only the medium strip is loaded; the large one's number is ignored. If the data can't be
    // read the strip stays null, and makeButton then sets no icon.
    const std::string data = resources.bitmap(mediumGlyphs);
    slot->glyphs.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<uint>(data.size()));
}

bool HostWindow::addCommand(const std::string& text, const std::string& method, int glyph, Cookie cookie)
{
    const std::string name = commandField(text, 0);
    // Command names are shared by all add-ins, so a name already taken is refused, whoever added
    // it.
    if (!slotOf(cookie) || !plainName(name) || method.empty() || m_commands.count(name))
        return false;
    // The fields are filled in before anything is restored, because makeButton reads the cookie,
    // the text and the glyph.
    Command& command = m_commands[name];
    command.cookie = cookie;
    command.method = method;
    command.text = text;
    command.glyph = glyph;
    // What an earlier connection added for the command comes back with it.
    if (auto key = Key::open(Hive::CurrentUser, commandKey(name), Access::Read)) {
        if (auto button = key->readDword("Button"); button && *button != 0)
            makeButton(command, name);
        auto keys = key->readString("Keys");
        auto editor = key->readString("Editor");
        // Keys come back only when both values are stored and the editor is exactly "Text", the
        // same condition addKeyBinding applies.
        if (keys && !keys->empty() && editor && *editor == kTextEditor)
            bindKeys(command, name, *keys);
    }
    return true;
}

void HostWindow::makeButton(Command& command, const std::string& name)
{
    // A button restored by addCommand may be asked for again through addCommandBarButton; this
    // keeps it to one.
    if (command.button)
        return;
    AddInSlot* slot = slotOf(command.cookie);
    auto* action = new QAction(QString::fromStdString(commandField(command.text, 1)), this);
    action->setObjectName(QString::fromStdString(name));
    // The strip holds glyphs side by side, each 16 pixels wide and as high as the strip: glyph 2
    // is cut from x 32 to 47.
    if (slot && !slot->glyphs.isNull())
        action->setIcon(QIcon(slot->glyphs.copy(command.glyph * kGlyphWidth, 0, kGlyphWidth, slot->glyphs.height())));
    action->setToolTip(QString::fromStdString(commandField(command.text, 3)));
    action->setStatusTip(QString::fromStdString(commandField(command.text, 2)));
    // Captures the name, not the Command, so a click is looked up afresh and does nothing once the
    // command is gone.
    connect(action, &QAction::triggered, this, [this, name] { runCommand(name); });
    m_toolBar->addAction(action);
    command.button = action;
}

void HostWindow::bindInEditor(QPlainTextEdit* editor, Command& command, const std::string& name)
{
    auto* action = new QAction(editor);
    action->setObjectName(QString::fromStdString("key:" + command.keys + ":" + name));
    action->setShortcut(QKeySequence(QString::fromStdString(command.keys)));
    // The shortcut works only while this very editor has the focus, which is why each editor gets
    // an action of its own.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [this, name] { runCommand(name); });
    // The action is the editor's child and dies with it when the tab closes; this takes its
    // pointer out of the command's list. The lookup by name covers a command that has been removed
    // meanwhile.
    connect(action, &QObject::destroyed, this, [this, name, action] {
        auto found = m_commands.find(name);
        if (found != m_commands.end())
            std::erase(found->second.bindings, action);
    });
    editor->addAction(action);
    command.bindings.push_back(action);
}

void HostWindow::bindKeys(Command& command, const std::string& name, const std::string& keys)
{
    // The first keys win: once a command has keys, restored or newly bound, a later call leaves
    // them in place.
    if (!command.keys.empty())
        return;
    command.keys = keys;
    // This covers the editors open now; openFile does the same for those opened later.
    for (auto& document : m_documents)
        if (document->editor)
            bindInEditor(document->editor, command, name);
}

void HostWindow::addCommandBarButton(ButtonStyle, const std::string& name, Cookie cookie)
{
    auto found = m_commands.find(name);
    // An add-in can place buttons only for commands it added itself; the style is not used.
    if (found == m_commands.end() || found->second.cookie != cookie)
        return;
    makeButton(found->second, name);
    // Stored so that addCommand makes the button again at a later connection. If storing fails,
    // the button still works in this session.
    if (auto key = Key::create(Hive::CurrentUser, commandKey(name), Access::All))
        (void)key->setDword("Button", 1);
}

void HostWindow::addKeyBinding(const std::string& keys, const std::string& name, const std::string& editor)
{
    auto found = m_commands.find(name);
    // Unknown commands, editors other than "Text" and key texts that give no key sequence are
    // ignored without a message.
    if (found == m_commands.end() || editor != kTextEditor || QKeySequence(QString::fromStdString(keys)).isEmpty())
        return;
    bindKeys(found->second, name, keys);
    if (auto key = Key::create(Hive::CurrentUser, commandKey(name), Access::All)) {
        (void)key->setString("Keys", keys);
        (void)key->setString("Editor", editor);
    }
}

void HostWindow::runCommand(const std::string& name)
{
    auto found = m_commands.find(name);
    if (found == m_commands.end())
        return;
    AddInSlot* slot = slotOf(found->second.cookie);
    // While a modeless hold is on, commands don't run even if their action is still triggered.
    if (!slot || !slot->commands || m_modelessHold > 0)
        return;
    // Kept in a local because the slot may no longer exist when invoke returns, and release still
    // needs the pointer.
    CommandTarget* target = slot->commands;
    target->addRef(); // the command may disconnect its own add-in
    (void)target->invoke(found->second.method);
    target->release();
}

void HostWindow::enableModeless(bool enable)
{
    // Holds are counted so that they nest: after false, false, true the count is 1 and the window
    // stays disabled until one more true. A surplus true is cut back to 0, so it can't cancel a
    // later hold.
    m_modelessHold += enable ? -1 : 1;
    if (m_modelessHold < 0)
        m_modelessHold = 0;
    setEnabled(m_modelessHold == 0);
}

Cookie HostWindow::advise(ApplicationEvents& sink)
{
    const Cookie cookie = m_nextCookie++;
    // Only the address is stored and the host doesn't own the sink, so a sink must unadvise before
    // it is destroyed.
    m_sinks[cookie] = &sink;
    return cookie;
}

void HostWindow::unadvise(Cookie cookie) { m_sinks.erase(cookie); }

void HostWindow::closeEvent(QCloseEvent* event)
{
    // Add-ins are disconnected while the window and its documents still exist, so their last calls
    // into the host can be served.
    disconnectAddIns();
    QMainWindow::closeEvent(event);
}

} // namespace platform::devstudio::host
