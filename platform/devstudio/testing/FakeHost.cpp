/*
 * Stands in for the editor host in add-in tests: it answers from fields the test sets and writes
 * what the add-in asks for into lists the test reads afterwards. An add-in's calls on the
 * application, and its moves of the selection in a document made by openText, land in one shared
 * list of lines, so their relative order can be checked. Selection moves are really computed, by
 * SelectionRules, while message boxes and help requests are kept by the recording services. Events
 * flow the other way: sinks register through advise, and raiseEvents calls them when the test
 * asks.
 */
#include "platform/devstudio/testing/FakeHost.h"

#include "platform/base/Utf.h"

namespace platform::devstudio::testing {

namespace {

// The main window of a host without widgets: a name only, never used as a widget.
QWidget* fakeOwner()
{
    // The address of a static is never null and is the same on each call, so a test can compare
    // owners by pointer.
    static char tag;
    return reinterpret_cast<QWidget*>(&tag);
}

} // namespace

// Messages and Help write into the lists of the RecordingServices that owns them, through a
// reference back to it. The other services hold no state and give the answer of a cancelled or
// failed request.
struct RecordingServices::Impl {
    struct Messages : ui::MessageService {
        RecordingServices& owner;
        explicit Messages(RecordingServices& o) : owner(o) {}
        int show(ui::Owner, const std::string& text, const std::string& caption, ui::Icon icon,
                 ui::Buttons buttons) override
        {
            // The answer is Ok whichever buttons were asked for, so a caller that offers other
            // choices still gets Ok.
            owner.boxes.push_back({caption, text, icon, buttons});
            return ui::Answer::Ok;
        }
    } messages;
    struct Files : ui::FileDialogService {
        std::optional<std::string> open(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
        std::optional<std::string> save(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
    } files;
    struct Print : ui::PrintService {
        std::optional<ui::PrintChoice> choose(ui::Owner, const ui::PageRange&, const std::string&) override
        {
            return std::nullopt;
        }
        bool setup(ui::Owner) override { return false; }
        std::optional<ui::FontChoice> chooseFont(ui::Owner, const ui::FontChoice&, int, int) override
        {
            return std::nullopt;
        }
        std::unique_ptr<ui::ReportCanvas> begin(ui::Owner, const ui::PrintChoice&, const std::string&) override
        {
            return nullptr;
        }
    } print;
    struct Processes : ui::ProcessService {
        base::Status startDetached(const std::string&, const std::vector<std::string>&) override
        {
            // A start reports an error instead of pretending to succeed, so the caller goes down
            // its failure path.
            return base::fail(base::ErrorCode::AccessDenied);
        }
        std::unique_ptr<ui::ChildRun> run(const std::string&, const std::vector<std::string>&, LineHandler,
                                          ExitHandler) override
        {
            return nullptr;
        }
    } processes;
    struct Help : ui::HelpService {
        RecordingServices& owner;
        explicit Help(RecordingServices& o) : owner(o) {}
        void showContents(ui::Owner, const std::string& file) override { owner.helpLinks.push_back(file); }
        void showKeyword(ui::Owner, const std::string& file, const std::string& keyword) override
        {
            owner.helpLinks.push_back(ui::helpKeywordLink(file, keyword));
        }
    } help;
    explicit Impl(RecordingServices& o) : messages(o), help(o) {}
};

// The bundle refers to the service objects inside m_impl, so m_impl has to be built first and
// destroyed last. The declaration order of the two members in the class ensures both.
RecordingServices::RecordingServices()
    : m_impl(std::make_unique<Impl>(*this)),
      m_services(std::make_unique<ui::Services>(
          ui::Services{m_impl->messages, m_impl->files, m_impl->print, m_impl->processes, m_impl->help}))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
RecordingServices::~RecordingServices() = default;

void FakeSelection::record(const char* what, int extend, long count)
{
    // The log is null until openText sets it, so a selection used on its own moves without
    // recording. A line reads like "wordLeft 1 2": the move, extend, count.
    if (log)
        log->push_back(std::string(what) + " " + std::to_string(extend) + " " + std::to_string(count));
}

std::optional<std::string> FakeSelection::text()
{
    // Only this call fails; selectedUtf8 still gives the selected text, so a test can look at it
    // in spite of the scripted failure.
    if (textFails)
        return std::nullopt;
    return selectedUtf8();
}

std::string FakeSelection::selectedUtf8() const
{
    return base::utf16ToUtf8(SelectionRules::selected(text16, state));
}

// This and the three moves below record the arguments as given, then replace the state with the
// one the rules compute. They return true even if the position did not change, as at the start of
// the text.
bool FakeSelection::charLeft(int extend, long count)
{
    record("charLeft", extend, count);
    state = SelectionRules::charLeft(text16, state, extend, count);
    return true;
}

bool FakeSelection::charRight(int extend, long count)
{
    record("charRight", extend, count);
    state = SelectionRules::charRight(text16, state, extend, count);
    return true;
}

bool FakeSelection::wordLeft(int extend, long count)
{
    record("wordLeft", extend, count);
    state = SelectionRules::wordLeft(text16, state, extend, count);
    return true;
}

bool FakeSelection::wordRight(int extend, long count)
{
    record("wordRight", extend, count);
    state = SelectionRules::wordRight(text16, state, extend, count);
    return true;
}

Cookie FakeDebugger::advise(DebuggerEvents& sink)
{
    // Cookies here count up from 100 and the application's from 1, which helps tell the two apart.
    // A cookie is not handed out again after unadvise.
    const Cookie cookie = m_next++;
    sinks[cookie] = &sink;
    return cookie;
}

void FakeDebugger::unadvise(Cookie cookie) { sinks.erase(cookie); }

FakeApplication::FakeApplication(ui::Services& services) : owner(fakeOwner()), m_services(services) {}

FakeApplication::~FakeApplication() { releaseCommands(); }

FakeDocument& FakeApplication::openText(const std::u16string& text, size_t anchor, size_t active)
{
    // The earlier document is destroyed here, so references to it or its selection must not be
    // used after a second openText.
    document = std::make_unique<FakeDocument>();
    FakeSelection& selection = document->textObject.selectionObject;
    selection.text16 = text;
    selection.state = {anchor, active};
    selection.log = &calls;
    return *document;
}

void FakeApplication::releaseCommands()
{
    if (commands) {
        // The member is cleared before release(), so a call that comes back in during the release
        // finds null and cannot release twice.
        CommandTarget* held = commands;
        commands = nullptr;
        held->release();
    }
}

void FakeApplication::raiseEvents()
{
    // The events carry a document of their own, so they work with no document open and leave the
    // scripted one alone. Its selection has no log.
    FakeDocument scratch;
    // Looping over a copy lets a sink unadvise from inside its callback without breaking the
    // iteration. A sink removed by an earlier callback is still called, so it must stay alive
    // until the loop ends.
    for (auto& [cookie, sink] : std::map<Cookie, ApplicationEvents*>(sinks)) {
        sink->documentOpened(scratch);
        sink->documentClosed(scratch);
        sink->beforeApplicationShutDown();
    }
    // This copy is taken after the shutdown events, so a debugger sink that was unadvised during
    // them is not called.
    for (auto& [cookie, sink] : std::map<Cookie, DebuggerEvents*>(debuggerObject.sinks))
        sink->breakpointHit();
}

void FakeApplication::setAddInInfo(const AddInResources& resources, CommandTarget* target, int mediumGlyphs,
                                   int largeGlyphs, Cookie cookie)
{
    calls.push_back("setAddInInfo " + std::to_string(mediumGlyphs) + " " + std::to_string(largeGlyphs) + " " +
                    std::to_string(cookie));
    resourceBitmap128 = resources.bitmap(mediumGlyphs);
    // A repeated call gives back the previous target first. A null target leaves commands null.
    releaseCommands();
    if (target) {
        target->addRef();
        commands = target;
    }
}

bool FakeApplication::addCommand(const std::string& text, const std::string& method, int glyph, Cookie cookie)
{
    // The attempt is recorded even when the script makes it fail.
    calls.push_back("addCommand " + text + "|" + method + "|" + std::to_string(glyph) + "|" + std::to_string(cookie));
    return addCommandSucceeds;
}

void FakeApplication::addCommandBarButton(ButtonStyle style, const std::string& command, Cookie cookie)
{
    calls.push_back(std::string("addCommandBarButton ") + (style == ButtonStyle::Glyph ? "glyph " : "text ") +
                    command + " " + std::to_string(cookie));
}

void FakeApplication::addKeyBinding(const std::string& keys, const std::string& command, const std::string& editor)
{
    calls.push_back("addKeyBinding " + keys + " " + command + " " + editor);
}

Debugger* FakeApplication::debugger()
{
    calls.push_back("debugger");
    return hasDebugger ? &debuggerObject : nullptr;
}

void FakeApplication::enableModeless(bool enable)
{
    calls.push_back(enable ? "enableModeless 1" : "enableModeless 0");
    ++modelessCalls;
    // Two disables and one enable leave a depth of 1, and balanced calls leave 0. modelessCalls
    // tells balanced calls from none at all.
    modelessDepth += enable ? -1 : 1;
}

Document* FakeApplication::activeDocument()
{
    calls.push_back("activeDocument");
    return document.get();
}

Cookie FakeApplication::advise(ApplicationEvents& sink)
{
    const Cookie cookie = m_next++;
    sinks[cookie] = &sink;
    calls.push_back("advise " + std::to_string(cookie));
    return cookie;
}

void FakeApplication::unadvise(Cookie cookie)
{
    sinks.erase(cookie);
    calls.push_back("unadvise " + std::to_string(cookie));
}

std::vector<std::string> FakeApplication::callsStarting(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

} // namespace platform::devstudio::testing
