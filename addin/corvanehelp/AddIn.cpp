/*
 * Connects the help command to the host and runs it. DSAddIn makes a Commands object for a
 * connection and gives it to the host through setAddInInfo; invoke then takes a keyword from the
 * editor, lets chooseHelpFile pick a file and opens it in the viewer or in the desktop's program.
 * Both objects start with one reference and delete themselves at zero, so they must be made with
 * new. The sinks refer to their Commands object, so unadvise has to run before that object is
 * released.
 */
#include "addin/corvanehelp/AddIn.h"

#include "addin/corvanehelp/HelpFiles.h"
#include "addin/corvanehelp/Strings.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/ui/com/Guid.h"

namespace corvanehelp {

namespace ui = platform::ui;

namespace {

bool whiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text)
{
    size_t first = 0, last = text.size();
    while (first < last && whiteSpace(text[first]))
        ++first;
    while (last > first && whiteSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The count serves as a charLeft distance: each blank tested for is one byte and one character, so
// bytes and characters agree. "ql_dial  " gives 2, and a text of blanks alone gives its whole
// length.
long trailingWhiteSpace(const std::string& text)
{
    long n = 0;
    for (size_t i = text.size(); i > 0 && whiteSpace(text[i - 1]); --i)
        ++n;
    return n;
}

void showBox(ds::Application& application, const char* text)
{
    application.services().messages.show(application.mainWindow(), text, strings::kName, ui::Icon::None,
                                         ui::Buttons::Ok);
}

void trace(const std::string& text)
{
    platform::debugout::write(std::string(strings::kName) + ": " + text + "\n");
}

} // namespace

// Works by moving the editor's own selection, which stays on the word found. In "  x = ql_dial(3"
// with the caret between '_' and 'd', the character before it is '_', so the start goes back to
// 'q' and the selection is then extended to the right.
std::string wordAtCaret(ds::TextSelection& selection)
{
    auto read = [&selection] { return selection.text().value_or(""); };
    selection.charLeft(1, 1);
    const std::string before = read();
    // With a blank before it the caret is already at the word's start, where going back by a word
    // would reach the previous one; the look to the left is only undone.
    if (before.empty() || before == " ")
        selection.charRight(1, 1);
    else
        selection.wordLeft(0, 1);
    selection.wordRight(1, 1);
    const std::string word = read();
    // The step to the right can take in the blanks after the word: "ql_dial  " ends in two, so the
    // end moves back by two and "ql_dial" stays selected.
    selection.charLeft(1, trailingWhiteSpace(word));
    return read();
}

// Built on the first call, so the start object in the server's source can fill it during static
// initialisation, whichever source file is initialised first.
Library& library()
{
    static Library state;
    return state;
}

// --- Commands ---------------------------------------------------------------------------------

Commands::Commands(Library& library) : m_library(library), m_reference(library.count) {}

Commands::~Commands()
{
    // The help windows this object's lookups opened go with it; the desktop's viewer is another
    // program and is left alone.
    if (m_viewer)
        m_viewer->closeAll();
    m_application = nullptr;
}

uint32_t Commands::addRef() { return ++m_refs; }

uint32_t Commands::release()
{
    // The count is kept in a local because the delete below ends the object, and m_refs must not
    // be read after that.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void* Commands::queryInterface(std::string_view iid)
{
    if (com::sameGuid(iid, ds::CommandTarget::kIid) || com::sameGuid(iid, com::Object::kIid)) {
        addRef();
        return static_cast<ds::CommandTarget*>(this);
    }
    return nullptr;
}

// Success says that the command ran, not that help was shown; a name other than the command's
// fails.
com::HResult Commands::invoke(std::string_view method)
{
    if (method != strings::kCommandMethod)
        return com::kFail;
    corvaneHelpCommandMethod();
    return com::kOk;
}

void Commands::setApplication(ds::Application* application)
{
    m_application = application;
    if (!application)
        return;
    if (m_library.makeViewer && !m_viewer)
        m_viewer = m_library.makeViewer(application->services());
    m_applicationSink = std::make_unique<ApplicationEventsSink>(*this);
    m_applicationCookie = application->advise(*m_applicationSink);
    if (ds::Debugger* debugger = application->debugger()) {
        m_debuggerSink = std::make_unique<DebuggerEventsSink>(*this);
        m_debuggerCookie = debugger->advise(*m_debuggerSink);
    }
}

void Commands::unadvise()
{
    if (!m_application)
        return;
    if (m_applicationSink) {
        // The host lets go of the sink before it is destroyed, or it could raise an event on a
        // freed object. The emptied pointer makes a second call do nothing.
        m_application->unadvise(m_applicationCookie);
        m_applicationSink.reset();
        m_applicationCookie = ds::kNoCookie;
    }
    if (m_debuggerSink) {
        if (ds::Debugger* debugger = m_application->debugger())
            debugger->unadvise(m_debuggerCookie);
        m_debuggerSink.reset();
        m_debuggerCookie = ds::kNoCookie;
    }
}

std::string Commands::selectedKeyword()
{
    ds::Application& app = *m_application;
    ds::Document* document = app.activeDocument();
    if (!document) {
        showBox(app, strings::kNoDocument);
        return {};
    }
    ds::TextDocument* text = document->textDocument();
    ds::TextSelection* selection = text ? text->selection() : nullptr;
    if (!selection) {
        showBox(app, strings::kNoSelection);
        return {};
    }
    std::optional<std::string> keyword = selection->text();
    if (!keyword) {
        showBox(app, strings::kNoSelectedText);
        return {};
    }
    // Empty text is a bare caret, not a failure, so the word around it is selected. A real
    // selection is left as it is and may carry blanks, which the caller trims.
    if (keyword->empty())
        keyword = wordAtCaret(*selection);
    return *keyword;
}

void Commands::corvaneHelpCommandMethod()
{
    if (!m_application)
        return;
    ds::Application& app = *m_application;
    // Must be paired with the call at the end: a return added between the two would leave the
    // host's modeless windows disabled.
    app.enableModeless(false);
    const std::string keyword = trimmed(selectedKeyword());
    if (!keyword.empty()) {
        // The install folder is read anew for each command, so a changed value counts without
        // reconnecting. The profile goes in as a function because the choice may not need it.
        HelpSources sources{corvaneDir(), [] { return profileFolder(); }, [](const std::string& p) { return fileExists(p); }};
        const HelpChoice choice = chooseHelpFile(sources, m_library.viewerAvailable);
        switch (choice.kind) {
        case HelpKind::Compiled:
            htmlHelpLookup(choice.path, keyword);
            break;
        case HelpKind::Html:
            // The HTML page goes to the desktop through winHelpLookup; htmlHelpLookup is the one
            // that takes the compiled file to the viewer.
            winHelpLookup(choice.path, keyword);
            break;
        case HelpKind::None:
            trace("no help shown for \"" + keyword + "\": " + choice.missing);
            break;
        }
    }
    app.enableModeless(true);
}

void Commands::htmlHelpLookup(const std::string& path, const std::string& keyword)
{
    if (!fileExists(path))
        return;
    const ds::KeywordLink link{strings::kKeywordNotFound, strings::kHelpTitle, strings::kViewerWindow, true};
    const ui::Owner owner = m_application->mainWindow();
    // Zero stands for no window. The earlier one is closed before the next lookup, so this object
    // keeps at most one open.
    if (m_lastViewer != 0 && m_viewer) {
        m_viewer->close(m_lastViewer);
        m_lastViewer = 0;
    }
    if (owner && m_viewer)
        m_lastViewer = m_viewer->keywordLookup(owner, path, keyword, link);
}

void Commands::winHelpLookup(const std::string& path, const std::string& keyword)
{
    if (!fileExists(path))
        return;
    // The page opens in the desktop's viewer, another program: nothing of it is remembered or
    // closed later.
    if (const ui::Owner owner = m_application->mainWindow())
        m_application->services().help.showKeyword(owner, path, keyword);
}

// --- DSAddIn ----------------------------------------------------------------------------------

DSAddIn::DSAddIn(Library& library) : m_library(library), m_reference(library.count) {}

DSAddIn::~DSAddIn()
{
    if (m_commands)
        onDisconnection();
}

uint32_t DSAddIn::addRef() { return ++m_refs; }

uint32_t DSAddIn::release()
{
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void* DSAddIn::queryInterface(std::string_view iid)
{
    if (com::sameGuid(iid, ds::AddIn::kIid) || com::sameGuid(iid, com::Object::kIid)) {
        addRef();
        return static_cast<ds::AddIn*>(this);
    }
    return nullptr;
}

void DSAddIn::onConnection(ds::Application* application, bool firstTime, ds::Cookie cookie, bool& connected)
{
    connected = false;
    if (!application)
        return;
    // The viewer's absence is told once, at the first connection of the library, where the
    // host's windows can show a box.
    if (!m_library.viewerAvailable && !m_library.availabilityTold) {
        m_library.availabilityTold = true;
        showBox(*application, strings::kViewerUnavailable);
    }
    if (m_commands)
        onDisconnection();
    m_cookie = cookie;
    // The new object's first reference belongs to m_commands and is given back by onDisconnection;
    // references the host takes are counted apart and can keep the object alive longer.
    m_commands = new Commands(m_library);
    m_commands->setApplication(application);

    static const Resources resources;
    application->setAddInInfo(resources, m_commands, strings::kMediumGlyphs, strings::kLargeGlyphs, cookie);

    const std::string text = std::string(strings::kCommandName) + strings::kCommandFields;
    if (!application->addCommand(text, strings::kCommandMethod, 0, cookie)) {
        // Not connected: the host will not disconnect us, so nothing may stay advised.
        onDisconnection();
        return;
    }
    if (firstTime) {
        application->addCommandBarButton(ds::ButtonStyle::Glyph, strings::kCommandName, cookie);
        application->addKeyBinding("F1", strings::kCommandName, "Text");
    }
    connected = true;
}

void DSAddIn::onDisconnection()
{
    if (!m_commands)
        return;
    Commands* commands = m_commands;
    // Cleared before the calls below, so that an onDisconnection reached from inside them finds
    // nothing left to do.
    m_commands = nullptr;
    commands->unadvise();
    commands->release();
}

// --- Resources --------------------------------------------------------------------------------

namespace {

// A closed book with a question mark, 16 x 15; the large glyph is the same at twice the size.
constexpr const char* kGlyph[] = {
    "................",
    "..############..",
    "..#bbbbbbbbbb##.",
    "..#bbbwwwwbbb##.",
    "..#bbwwbbwwbb##.",
    "..#bbbbbbwwbb##.",
    "..#bbbbbwwbbb##.",
    "..#bbbbwwbbbb##.",
    "..#bbbbwwbbbb##.",
    "..#bbbbbbbbbb##.",
    "..#bbbbwwbbbb##.",
    "..#bbbbbbbbbb##.",
    "..############..",
    "..#wwwwwwwwww#..",
    "..############..",
};

std::string xpm(int scale)
{
    const int width = 16 * scale, height = 15 * scale;
    // The XPM header gives width, height, number of colours and characters per pixel. Scale 1
    // yields "16 15 4 1" and scale 2 "32 30 4 1", where each glyph cell fills a square of two by
    // two pixels; '.' is transparent.
    std::string out = "/* XPM */\nstatic char* glyph[] = {\n\"" + std::to_string(width) + " " + std::to_string(height) +
                      " 4 1\",\n\". c None\",\n\"# c #000000\",\n\"b c #1F3F9F\",\n\"w c #FFFFFF\",\n";
    for (int row = 0; row < height; ++row) {
        out += '"';
        for (int col = 0; col < width; ++col)
            out += kGlyph[row / scale][col / scale];
        out += row + 1 < height ? "\",\n" : "\"\n";
    }
    return out + "};\n";
}

} // namespace

std::string Resources::bitmap(int id) const
{
    if (id == strings::kMediumGlyphs)
        return xpm(1);
    if (id == strings::kLargeGlyphs)
        return xpm(2);
    return {};
}

} // namespace corvanehelp
