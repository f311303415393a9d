#pragma once

// A scripted host for add-in tests: every member of the object model answers as the test sets it
// (no document, a document without text, a failing selection, a debugger or none, addCommand
// refusing) and every call is recorded as one line ("addCommand CorvaneHelpCommand ...").

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devstudio/ObjectModel.h"
#include "platform/devstudio/SelectionRules.h"

namespace platform::devstudio::testing {

// Services without widgets: boxes are recorded and answered OK, help requests recorded; file
// dialogs are cancelled, nothing prints or starts.
class RecordingServices {
public:
    RecordingServices();
    ~RecordingServices();
    ui::Services& services() { return *m_services; }
    std::vector<ui::MessageBox> boxes;
    std::vector<std::string> helpLinks; // helpKeywordLink(file, keyword) of each showKeyword

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<ui::Services> m_services;
};

class FakeSelection : public TextSelection {
public:
    std::u16string text16;
    SelectionState state;
    bool textFails = false;
    std::vector<std::string>* log = nullptr;

    std::optional<std::string> text() override;
    bool charLeft(int extend, long count) override;
    bool charRight(int extend, long count) override;
    bool wordLeft(int extend, long count) override;
    bool wordRight(int extend, long count) override;
    std::string selectedUtf8() const;

private:
    void record(const char* what, int extend, long count);
};

class FakeTextDocument : public TextDocument {
public:
    FakeSelection selectionObject;
    bool selectionFails = false;
    TextSelection* selection() override { return selectionFails ? nullptr : &selectionObject; }
};

class FakeDocument : public Document {
public:
    FakeTextDocument textObject;
    bool hasText = true;
    TextDocument* textDocument() override { return hasText ? &textObject : nullptr; }
};

class FakeDebugger : public Debugger {
public:
    std::map<Cookie, DebuggerEvents*> sinks;
    Cookie advise(DebuggerEvents& sink) override;
    void unadvise(Cookie cookie) override;

private:
    Cookie m_next = 100;
};

class FakeApplication : public Application {
public:
    explicit FakeApplication(ui::Services& services);
    ~FakeApplication() override;

    // The script.
    bool addCommandSucceeds = true;
    bool hasDebugger = true;
    std::unique_ptr<FakeDocument> document; // null: no document open
    ui::Owner owner;

    // Sets a text document holding `text` with the selection from `anchor` to `active`.
    FakeDocument& openText(const std::u16string& text, size_t anchor, size_t active);

    // What happened.
    std::vector<std::string> calls;
    std::map<Cookie, ApplicationEvents*> sinks;
    FakeDebugger debuggerObject;
    CommandTarget* commands = nullptr; // held from setAddInInfo until release()
    int modelessDepth = 0;             // enableModeless(false) less enableModeless(true)
    int modelessCalls = 0;
    std::string resourceBitmap128;

    // Gives back the reference setAddInInfo took.
    void releaseCommands();
    // Raises the host's events to every advised sink.
    void raiseEvents();

    void setAddInInfo(const AddInResources& resources, CommandTarget* target, int mediumGlyphs, int largeGlyphs,
                      Cookie cookie) override;
    bool addCommand(const std::string& text, const std::string& method, int glyph, Cookie cookie) override;
    void addCommandBarButton(ButtonStyle style, const std::string& command, Cookie cookie) override;
    void addKeyBinding(const std::string& keys, const std::string& command, const std::string& editor) override;
    Debugger* debugger() override;
    void enableModeless(bool enable) override;
    Document* activeDocument() override;
    Cookie advise(ApplicationEvents& sink) override;
    void unadvise(Cookie cookie) override;
    ui::Services& services() override { return m_services; }
    ui::Owner mainWindow() override { return owner; }

    // Lines of `calls` starting with `prefix`.
    std::vector<std::string> callsStarting(const std::string& prefix) const;

private:
    ui::Services& m_services;
    Cookie m_next = 1;
};

} // namespace platform::devstudio::testing
