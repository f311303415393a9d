/*
 * Answers a program's dialogs, print jobs and child processes from queues, so tests run without a
 * user. A test queues its answers first; a call from the code under test then takes the front
 * entry and returns it. An unexpected dialog is reported with ADD_FAILURE, which does not stop the
 * test, so the code under test still gets a result and goes on. verify() reports dialog answers
 * left over and the destructors call it, so a service should die while its test still runs; unused
 * process scripts are not reported. Only the message boxes are guarded by a mutex; the other
 * services expect one thread at a time.
 */
#include "platform/ui/testing/Recording.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPrinter>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <set>

#include "platform/ui/QtServices.h"

namespace platform::ui::testing {

namespace {

std::string currentTestName()
{
    // Null outside a running test, for example in a global set-up; such screenshots share one
    // name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return "global";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Works byte by byte, so "&File/Open" becomes "_File_Open" and a two-byte UTF-8 letter becomes two
// underscores. Replacing the slash keeps a label from adding folders to the path.
std::string safeFileText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out;
}

std::string describe(const MessageBox& box)
{
    return "caption \"" + box.caption + "\", text \"" + box.text + "\", icon " + iconName(box.icon) + ", buttons " +
           buttonsName(box.buttons);
}

} // namespace

std::string uniqueLabel(const std::string& base)
{
    // Kept for the whole process and split by test name, so each test starts its own count: "box",
    // then "box-2", "box-3". A test repeated in the same process goes on counting and does not
    // overwrite its earlier pictures.
    static std::map<std::string, std::set<std::string>> used;
    auto& labels = used[currentTestName()];
    std::string label = base;
    for (int n = 2; labels.count(label); ++n)
        label = base + "-" + std::to_string(n);
    labels.insert(label);
    return label;
}

std::string screenshotPath(const std::string& label)
{
    const char* folder = std::getenv("QLPC_SCREENSHOTS");
    // The empty path tells saveScreenshot() to do nothing, so tests run unchanged with no folder
    // set or no application.
    if (!folder || !*folder || !qApp)
        return {};
    const std::string program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    std::string name = currentTestName();
    if (!label.empty())
        name += "-" + safeFileText(label);
    return std::string(folder) + "/" + program + "/" + name + ".png";
}

std::string saveScreenshot(QWidget* widget, const std::string& label)
{
    const std::string path = screenshotPath(label);
    if (path.empty() || !widget)
        return {};
    // The folder is taken from the finished path because a parameterized test's name holds slashes
    // itself, which become subfolders. If it cannot be made, the save below fails and the result
    // is empty.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    if (!widget->grab().save(QString::fromStdString(path), "PNG"))
        return {};
    return path;
}

// --- messages -----------------------------------------------------------------------------------

ScriptedMessages::~ScriptedMessages()
{
    verify();
}

void ScriptedMessages::expect(const std::string& caption, int answer, std::optional<std::string> text)
{
    std::lock_guard guard(m_lock);
    m_expected.push_back({caption, answer, std::move(text)});
}

// Compares the box with the front expectation only, so the order of expect() calls is the order
// the boxes must come in. A box that does not match leaves the expectation queued: one wrong
// caption then gives two failures, the unexpected box here and the missing one in verify().
int ScriptedMessages::show(Owner owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons)
{
    // The caption is compared after shownCaption(), so expect() needs the caption as shown, not as
    // passed in.
    const MessageBox box{shownCaption(caption), text, icon, buttons};
    std::optional<Expected> match;
    {
        std::lock_guard guard(m_lock);
        m_shown.push_back(box);
        if (!m_expected.empty() && m_expected.front().caption == box.caption &&
            (!m_expected.front().text || *m_expected.front().text == box.text)) {
            match = m_expected.front();
            m_expected.pop_front();
        }
    }
    // Widgets need a QApplication and its thread. The cast gives null for no application or a
    // plain QCoreApplication, and must come before qApp->thread(). Boxes from worker threads are
    // still recorded and answered, without a picture.
    if (m_render && qobject_cast<QApplication*>(qApp) && QThread::currentThread() == qApp->thread()) {
        // The real box, shown without a modal loop, for its screenshot.
        auto rendered = makeMessageBox(owner, box);
        rendered->setWindowModality(Qt::NonModal);
        rendered->show();
        saveScreenshot(rendered.get(), uniqueLabel("box"));
        rendered->hide();
    }
    if (match)
        return match->answer;
    ADD_FAILURE() << "unexpected message box: " << describe(box);
    return dismissAnswer(buttons);
}

std::vector<MessageBox> ScriptedMessages::shown() const
{
    std::lock_guard guard(m_lock);
    return m_shown;
}

size_t ScriptedMessages::outstanding() const
{
    std::lock_guard guard(m_lock);
    return m_expected.size();
}

void ScriptedMessages::verify()
{
    std::lock_guard guard(m_lock);
    for (const auto& expected : m_expected)
        ADD_FAILURE() << "expected message box \"" << expected.caption << "\" was not shown";
    // Emptied so that the destructor does not report the same expectations again after an explicit
    // call.
    m_expected.clear();
}

// --- files --------------------------------------------------------------------------------------

ScriptedFiles::~ScriptedFiles()
{
    verify();
}

void ScriptedFiles::expectOpen(std::optional<std::string> path)
{
    // The flag is false for open and true for save; answer() compares it with the kind of dialog
    // asked for.
    m_expected.emplace_back(false, std::move(path));
}

void ScriptedFiles::expectSave(std::optional<std::string> path)
{
    m_expected.emplace_back(true, std::move(path));
}

// Open and save share one queue, so their relative order is checked too. After expectOpen() and
// then expectSave(), a save dialog coming first fails, is cancelled and leaves both entries
// waiting.
std::optional<std::string> ScriptedFiles::answer(bool save, const FileRequest& request)
{
    m_shown.push_back({save, request});
    if (m_expected.empty() || m_expected.front().first != save) {
        ADD_FAILURE() << "unexpected " << (save ? "save" : "open") << " dialog \"" << request.caption << "\"";
        return std::nullopt;
    }
    auto path = m_expected.front().second;
    m_expected.pop_front();
    return path;
}

std::optional<std::string> ScriptedFiles::open(Owner, const FileRequest& request)
{
    return answer(false, request);
}

std::optional<std::string> ScriptedFiles::save(Owner, const FileRequest& request)
{
    return answer(true, request);
}

void ScriptedFiles::verify()
{
    for (const auto& expected : m_expected)
        ADD_FAILURE() << "expected " << (expected.first ? "save" : "open") << " dialog was not shown";
    m_expected.clear();
}

// --- input boxes --------------------------------------------------------------------------------

ScriptedInput::~ScriptedInput()
{
    verify();
}

void ScriptedInput::expect(std::optional<std::string> answer, std::optional<std::string> prompt)
{
    m_expected.emplace_back(std::move(answer), std::move(prompt));
}

std::optional<std::string> ScriptedInput::ask(const std::string& prompt, const std::string& title,
                                              const std::string& fallback)
{
    m_asked.push_back({prompt, title, fallback});
    if (m_expected.empty()) {
        ADD_FAILURE() << "unexpected input box \"" << title << "\": " << prompt;
        return std::nullopt;
    }
    // Copied out before the pop, which destroys the entry. Unlike a file dialog of the wrong kind,
    // a wrong prompt uses up its entry: the test fails, but the caller still gets the answer and
    // later boxes stay in step.
    auto [answer, expectedPrompt] = m_expected.front();
    m_expected.pop_front();
    if (expectedPrompt && *expectedPrompt != prompt)
        ADD_FAILURE() << "input box \"" << title << "\" asked \"" << prompt << "\", expected \"" << *expectedPrompt
                      << "\"";
    return answer;
}

void ScriptedInput::verify()
{
    for (const auto& expected : m_expected)
        ADD_FAILURE() << "expected input box" << (expected.second ? " \"" + *expected.second + "\"" : std::string())
                      << " was not shown";
    m_expected.clear();
}

// --- print --------------------------------------------------------------------------------------

RecordingCanvas::RecordingCanvas(int pageWidth, int pageHeight, int lineHeight, int charWidth)
    : m_pageWidth(pageWidth), m_pageHeight(pageHeight), m_lineHeight(lineHeight), m_charWidth(charWidth)
{
}

ScriptedPrint::~ScriptedPrint()
{
    verify();
}

// Print, set-up and font dialogs each have their own queue, so the order between the three kinds
// is not checked.
void ScriptedPrint::expectChoice(std::optional<PrintChoice> choice)
{
    m_choices.push_back(std::move(choice));
}

void ScriptedPrint::expectSetup(bool accepted)
{
    m_setups.push_back(accepted);
}

void ScriptedPrint::expectFont(std::optional<FontChoice> font)
{
    m_fonts.push_back(std::move(font));
}

std::optional<PrintChoice> ScriptedPrint::choose(Owner, const PageRange& pages, const std::string& documentTitle)
{
    // Recorded before the queue is looked at, so ranges() also holds the range of an unexpected
    // dialog.
    m_ranges.push_back(pages);
    if (m_choices.empty()) {
        ADD_FAILURE() << "unexpected print dialog for \"" << documentTitle << "\"";
        return std::nullopt;
    }
    auto choice = m_choices.front();
    m_choices.pop_front();
    return choice;
}

bool ScriptedPrint::setup(Owner)
{
    if (m_setups.empty()) {
        ADD_FAILURE() << "unexpected printer set-up dialog";
        return false;
    }
    const bool accepted = m_setups.front();
    m_setups.pop_front();
    return accepted;
}

std::optional<FontChoice> ScriptedPrint::chooseFont(Owner, const FontChoice&, int minPoints, int maxPoints)
{
    if (m_fonts.empty()) {
        ADD_FAILURE() << "unexpected font dialog";
        return std::nullopt;
    }
    auto font = m_fonts.front();
    m_fonts.pop_front();
    // The queued size is fitted to the caller's limits, so the caller may get another size than
    // the test queued. A cancelled dialog has no size to fit.
    if (font)
        font->points = clampPoints(font->points, minPoints, maxPoints);
    return font;
}

std::unique_ptr<ReportCanvas> ScriptedPrint::begin(Owner, const PrintChoice& choice, const std::string& documentTitle)
{
    // A choice without an output file is recorded even when real output is on.
    if (m_realOutput && !choice.outputFile.empty()) {
        // Ties the printer's lifetime to the canvas made from it. Members are destroyed in reverse
        // order, so `inner` goes before `printer`; keep the printer declared first.
        struct Owned : ReportCanvas {
            std::unique_ptr<QPrinter> printer;
            std::unique_ptr<ReportCanvas> inner;
            void setFont(const FontChoice& f) override { inner->setFont(f); }
            int lineHeight(const std::string& t) override { return inner->lineHeight(t); }
            int textWidth(const std::string& t) override { return inner->textWidth(t); }
            int pageHeight() const override { return inner->pageHeight(); }
            int pageWidth() const override { return inner->pageWidth(); }
            void newPage() override { inner->newPage(); }
            void drawText(int x, int y, const std::string& t) override { inner->drawText(x, y, t); }
            bool end() override { return inner->end(); }
        };
        auto owned = std::make_unique<Owned>();
        owned->printer = makePrinter(choice, documentTitle);
        std::string reason;
        owned->inner = makePrinterCanvas(*owned->printer, reason);
        if (!owned->inner) {
            ADD_FAILURE() << "the PDF canvas could not begin: " << reason;
            return nullptr;
        }
        return owned;
    }
    // With the default sizes a page of 6600 holds 66 lines of 100, and a width of 4800 holds 96
    // characters of 50, so "Report" measures 300. The canvas starts with one page; the first
    // newPage() begins the second.
    auto canvas = std::make_unique<RecordingCanvas>();
    auto* view = canvas.get();
    // The service keeps the canvas for the test; the caller gets a forwarding handle.
    struct Handle : ReportCanvas {
        // Not owned: the handle may be dropped at any time, but must not be used after the
        // ScriptedPrint is destroyed.
        RecordingCanvas* target;
        void setFont(const FontChoice& f) override { target->setFont(f); }
        int lineHeight(const std::string& t) override { return target->lineHeight(t); }
        int textWidth(const std::string& t) override { return target->textWidth(t); }
        int pageHeight() const override { return target->pageHeight(); }
        int pageWidth() const override { return target->pageWidth(); }
        void newPage() override { target->newPage(); }
        void drawText(int x, int y, const std::string& t) override { target->drawText(x, y, t); }
        bool end() override { return target->end(); }
    };
    auto handle = std::make_unique<Handle>();
    handle->target = view;
    // Moving the pointer leaves the canvas where it is, so `view` and the handle stay valid, also
    // when the vector grows.
    m_canvases.push_back(std::move(canvas));
    m_canvasViews.push_back(view);
    return handle;
}

void ScriptedPrint::verify()
{
    if (!m_choices.empty())
        ADD_FAILURE() << m_choices.size() << " expected print dialog(s) were not shown";
    if (!m_setups.empty())
        ADD_FAILURE() << m_setups.size() << " expected set-up dialog(s) were not shown";
    if (!m_fonts.empty())
        ADD_FAILURE() << m_fonts.size() << " expected font dialog(s) were not shown";
    m_choices.clear();
    m_setups.clear();
    m_fonts.clear();
}

// --- processes ----------------------------------------------------------------------------------

platform::base::Status RecordingProcesses::startDetached(const std::string& program,
                                                         const std::vector<std::string>& arguments)
{
    // Noted before the outcome is known, so started() also lists starts that fail. A real start
    // ignores the result set by setDetachedResult().
    m_started.push_back({true, program, arguments});
    if (m_real)
        return startDetachedProcess(program, arguments);
    if (m_detachedResult != platform::base::ErrorCode::Success)
        return platform::base::fail(m_detachedResult);
    return {};
}

namespace {

// The handle of a run that is already over when the caller receives it, so there is nothing left
// to kill.
class ScriptedRun : public ChildRun {
public:
    bool running() const override { return false; }
    void kill() override {}
};

} // namespace

// A scripted run calls both handlers before it returns: the lines in order, then the exit code.
// The handlers therefore run before the caller holds the ChildRun and must not rely on it.
std::unique_ptr<ChildRun> RecordingProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                                  LineHandler onLine, ExitHandler onExit)
{
    m_started.push_back({false, program, arguments});
    if (m_real) {
        // Static, so the real service outlives this call and the child it started.
        static QtProcesses real;
        return real.run(program, arguments, std::move(onLine), std::move(onExit));
    }
    // Without a queued script the run gives no lines and exit code 0, and the test does not fail.
    Script script;
    if (!m_scripts.empty()) {
        // Taken off the queue before any handler runs, so a handler that starts another process
        // gets the next script, not this one again.
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    for (const auto& [stream, line] : script.lines)
        if (onLine)
            onLine(stream, line);
    if (onExit)
        onExit(script.exitCode);
    return std::make_unique<ScriptedRun>();
}

} // namespace platform::ui::testing
