#pragma once

// The editor host's object model as its add-ins see it: the application, its documents and their
// text selection, the debugger, the event sinks, and the add-in and command objects an add-in
// serves. Failures are explicit (a null object, a false result, an empty optional), so an add-in
// can tell "no document" from "not a text document" from "the selection cannot be read".
//
// Every call is made on the host's window thread. Objects the host hands out (documents,
// selections, the debugger) stay the host's and are valid until the call that got them returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/ui/Services.h"
#include "platform/ui/com/Object.h"

namespace platform::devstudio {

// A connection of a sink, or of an add-in to the host; 0 is none.
using Cookie = long;
inline constexpr Cookie kNoCookie = 0;

class Document;

// What the host tells the add-ins about; every event is optional to handle.
class QLPC_EXPORT ApplicationEvents {
public:
    virtual ~ApplicationEvents();
    virtual void documentOpened(Document& document);
    virtual void documentClosed(Document& document);
    virtual void beforeApplicationShutDown();
};

class QLPC_EXPORT DebuggerEvents {
public:
    virtual ~DebuggerEvents();
    virtual void breakpointHit();
};

class QLPC_EXPORT Debugger {
public:
    virtual ~Debugger();
    virtual Cookie advise(DebuggerEvents& sink) = 0;
    virtual void unadvise(Cookie cookie) = 0;
};

// The selection of a text document: an anchor and an active end. `extend` 0 moves both ends to
// the new place, 1 moves only the active end; a move that fails changes nothing.
class QLPC_EXPORT TextSelection {
public:
    virtual ~TextSelection();
    // The selected text (UTF-8), none when it cannot be read.
    virtual std::optional<std::string> text() = 0;
    virtual bool charLeft(int extend, long count) = 0;
    virtual bool charRight(int extend, long count) = 0;
    virtual bool wordLeft(int extend, long count) = 0;
    virtual bool wordRight(int extend, long count) = 0;
};

class QLPC_EXPORT TextDocument {
public:
    virtual ~TextDocument();
    // Null when the selection cannot be had.
    virtual TextSelection* selection() = 0;
};

class QLPC_EXPORT Document {
public:
    virtual ~Document();
    // Null for a document without text.
    virtual TextDocument* textDocument() = 0;
};

// An add-in's pictures, by resource number: image data Qt can read (XPM, PNG).
class QLPC_EXPORT AddInResources {
public:
    virtual ~AddInResources();
    virtual std::string bitmap(int id) const = 0;
};

enum class ButtonStyle : uint8_t { Glyph, Text };

// The object whose methods the host runs for an add-in's commands; the host holds a reference
// from setAddInInfo until the add-in is disconnected.
class QLPC_EXPORT CommandTarget : public ui::com::Object {
public:
    static constexpr std::string_view kIid = "{3B7E51C2-94D0-4A61-8C2F-6D1E0A9B4C10}";
    // Runs the named method; a result code (ui::com::kOk).
    virtual ui::com::HResult invoke(std::string_view method) = 0;

protected:
    ~CommandTarget() = default;
};

class QLPC_EXPORT Application {
public:
    virtual ~Application();
    // The add-in's pictures (medium and large tool-bar glyph strips) and the object its
    // commands run on.
    virtual void setAddInInfo(const AddInResources& resources, CommandTarget* commands, int mediumGlyphs,
                              int largeGlyphs, Cookie cookie) = 0;
    // `text`: the command's name, then after '\n' its button text, status text and tooltip.
    // False when the command cannot be added.
    virtual bool addCommand(const std::string& text, const std::string& method, int glyph, Cookie cookie) = 0;
    virtual void addCommandBarButton(ButtonStyle style, const std::string& command, Cookie cookie) = 0;
    // `editor` "Text": the binding is active while a text editor has the focus.
    virtual void addKeyBinding(const std::string& keys, const std::string& command, const std::string& editor) = 0;
    // Null when the host has no debugger.
    virtual Debugger* debugger() = 0;
    // false holds the host's windows from input until true.
    virtual void enableModeless(bool enable) = 0;
    // Null when no document is open.
    virtual Document* activeDocument() = 0;
    virtual Cookie advise(ApplicationEvents& sink) = 0;
    virtual void unadvise(Cookie cookie) = 0;
    // The boxes and help an add-in shows go through these.
    virtual ui::Services& services() = 0;
    virtual ui::Owner mainWindow() = 0;
};

// The object an add-in library serves under its ProgID.
class QLPC_EXPORT AddIn : public ui::com::Object {
public:
    static constexpr std::string_view kIid = "{3B7E51C2-94D0-4A61-8C2F-6D1E0A9B4C11}";
    // `firstTime`: the add-in's first connection since it was installed. `connected` says
    // whether the add-in took the connection.
    virtual void onConnection(Application* application, bool firstTime, Cookie cookie, bool& connected) = 0;
    virtual void onDisconnection() = 0;

protected:
    ~AddIn() = default;
};

// A command's text split at '\n': field 0 the name, 1 the button text, 2 the status text, 3 the
// tooltip; a missing field is empty.
QLPC_EXPORT std::string commandField(std::string_view text, int field);

} // namespace platform::devstudio
