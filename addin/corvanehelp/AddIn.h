#pragma once

// The help add-in's objects: DSAddIn (what the host connects), Commands (the object its one
// command runs on, one per connection) and the two event sinks, which do nothing.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/devstudio/HelpViewer.h"
#include "platform/devstudio/ObjectModel.h"
#include "platform/ui/com/Object.h"

namespace corvanehelp {

namespace ds = platform::devstudio;
namespace com = platform::ui::com;

// The library's one state: whether the help viewer can be used (known at the library's start,
// told at the first connection), the maker of viewers, and the count DllCanUnloadNow answers.
struct Library {
    bool viewerAvailable = false;
    bool availabilityTold = false;
    std::function<std::unique_ptr<ds::HelpViewer>(platform::ui::Services&)> makeViewer;
    com::ServerCount count;
};

Library& library();

// Nothing selected: selects the word at the caret, without the blanks after it, and gives it.
std::string wordAtCaret(ds::TextSelection& selection);

class Commands;

class ApplicationEventsSink final : public ds::ApplicationEvents {
public:
    explicit ApplicationEventsSink(Commands& commands) : m_commands(commands) {}

private:
    [[maybe_unused]] Commands& m_commands;
};

class DebuggerEventsSink final : public ds::DebuggerEvents {
public:
    explicit DebuggerEventsSink(Commands& commands) : m_commands(commands) {}

private:
    [[maybe_unused]] Commands& m_commands;
};

class Commands final : public ds::CommandTarget {
public:
    explicit Commands(Library& library);

    uint32_t addRef() override;
    uint32_t release() override;
    void* queryInterface(std::string_view iid) override;
    com::HResult invoke(std::string_view method) override;

    // Keeps the application and advises the sinks on it and on its debugger.
    void setApplication(ds::Application* application);
    void unadvise();

    // The command: looks the selected word, or the word at the caret, up in the master help.
    void corvaneHelpCommandMethod();

private:
    ~Commands();
    // The keyword after steps 1-7, or none when a box was shown.
    std::string selectedKeyword();
    void htmlHelpLookup(const std::string& path, const std::string& keyword);
    void winHelpLookup(const std::string& path, const std::string& keyword);

    Library& m_library;
    com::ServerReference m_reference;
    std::atomic<uint32_t> m_refs{1};
    ds::Application* m_application = nullptr;
    std::unique_ptr<ApplicationEventsSink> m_applicationSink;
    ds::Cookie m_applicationCookie = ds::kNoCookie;
    std::unique_ptr<DebuggerEventsSink> m_debuggerSink;
    ds::Cookie m_debuggerCookie = ds::kNoCookie;
    std::unique_ptr<ds::HelpViewer> m_viewer;
    ds::ViewerWindow m_lastViewer = 0;
};

class DSAddIn final : public ds::AddIn {
public:
    explicit DSAddIn(Library& library);

    uint32_t addRef() override;
    uint32_t release() override;
    void* queryInterface(std::string_view iid) override;
    void onConnection(ds::Application* application, bool firstTime, ds::Cookie cookie, bool& connected) override;
    void onDisconnection() override;

private:
    ~DSAddIn();

    Library& m_library;
    com::ServerReference m_reference;
    std::atomic<uint32_t> m_refs{1};
    Commands* m_commands = nullptr;
    ds::Cookie m_cookie = ds::kNoCookie;
};

// The add-in's pictures: 128 the medium tool-bar glyphs, 129 the large ones (XPM).
class Resources final : public ds::AddInResources {
public:
    std::string bitmap(int id) const override;
};

} // namespace corvanehelp
