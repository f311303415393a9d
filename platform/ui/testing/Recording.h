#pragma once

// The recording services of the GUI tests. They need no QApplication (logic tests use them
// too); where one exists, ScriptedMessages also renders each box as a real message box, shown
// without a modal loop, to a screenshot of its own.
//
//   ScriptedMessages messages;
//   messages.expect("KWX/KWMR Configuration", Answer::Yes);   // the next box and its answer
//   ... code under test shows a box ...
//   EXPECT_EQ(messages.shown().at(0).text, "...");
//
// A box nobody expected fails the test and is answered as closing it would be (Cancel, else
// No, else OK); an expectation that is never met fails when the service is destroyed.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Services.h"

namespace platform::ui::testing {

class ScriptedMessages : public MessageService {
public:
    ~ScriptedMessages() override;

    // The next box must have this caption (and this text, when given); it gets `answer`.
    void expect(const std::string& caption, int answer, std::optional<std::string> text = std::nullopt);
    int show(Owner owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons) override;

    std::vector<MessageBox> shown() const;
    size_t outstanding() const;
    // Fails the test for each expectation not met, and forgets them.
    void verify();
    void setRender(bool render) { m_render = render; }

private:
    struct Expected {
        std::string caption;
        int answer;
        std::optional<std::string> text;
    };
    mutable std::mutex m_lock;
    std::deque<Expected> m_expected;
    std::vector<MessageBox> m_shown;
    bool m_render = true;
};

class ScriptedFiles : public FileDialogService {
public:
    struct Shown {
        bool save;
        FileRequest request;
    };

    ~ScriptedFiles() override;
    // The next open (or save) dialog gives this path, or none for Cancel.
    void expectOpen(std::optional<std::string> path);
    void expectSave(std::optional<std::string> path);
    std::optional<std::string> open(Owner owner, const FileRequest& request) override;
    std::optional<std::string> save(Owner owner, const FileRequest& request) override;
    const std::vector<Shown>& shown() const { return m_shown; }
    void verify();

private:
    std::optional<std::string> answer(bool save, const FileRequest& request);
    std::deque<std::pair<bool, std::optional<std::string>>> m_expected;
    std::vector<Shown> m_shown;
};

// Scripted input boxes: each box takes the next expected answer (a text, or none for Cancel),
// and its prompt must match when one is given. A box nobody expected fails the test and is
// cancelled; an expectation never met fails when the service is destroyed.
class ScriptedInput : public InputService {
public:
    struct Asked {
        std::string prompt;
        std::string title;
        std::string fallback;
    };

    ~ScriptedInput() override;
    void expect(std::optional<std::string> answer, std::optional<std::string> prompt = std::nullopt);
    std::optional<std::string> ask(const std::string& prompt, const std::string& title,
                                   const std::string& fallback) override;
    const std::vector<Asked>& asked() const { return m_asked; }
    size_t outstanding() const { return m_expected.size(); }
    void verify();

private:
    std::deque<std::pair<std::optional<std::string>, std::optional<std::string>>> m_expected;
    std::vector<Asked> m_asked;
};

// Pages drawn on a RecordingCanvas.
struct DrawnText {
    int x;
    int y;
    std::string text;
    bool operator==(const DrawnText&) const = default;
};

class RecordingCanvas : public ReportCanvas {
public:
    // A page of the given size; every line is `lineHeight` high (a character `charWidth` wide).
    RecordingCanvas(int pageWidth = 4800, int pageHeight = 6600, int lineHeight = 100, int charWidth = 50);

    void setFont(const FontChoice& font) override { m_fonts.push_back(font); }
    int lineHeight(const std::string&) override { return m_lineHeight; }
    int textWidth(const std::string& text) override { return static_cast<int>(text.size()) * m_charWidth; }
    int pageHeight() const override { return m_pageHeight; }
    int pageWidth() const override { return m_pageWidth; }
    void newPage() override { m_pages.emplace_back(); }
    void drawText(int x, int y, const std::string& text) override { m_pages.back().push_back({x, y, text}); }
    bool end() override
    {
        m_ended = true;
        return true;
    }

    const std::vector<std::vector<DrawnText>>& pages() const { return m_pages; }
    const std::vector<FontChoice>& fonts() const { return m_fonts; }
    bool ended() const { return m_ended; }

private:
    int m_pageWidth, m_pageHeight, m_lineHeight, m_charWidth;
    std::vector<std::vector<DrawnText>> m_pages{1};
    std::vector<FontChoice> m_fonts;
    bool m_ended = false;
};

// Scripted print, set-up and font dialogs. begin() gives a RecordingCanvas (kept, see
// canvases()) unless `realOutput` is set, when a choice with an output file is drawn to that
// PDF through the Qt canvas (a QApplication is then needed).
class ScriptedPrint : public PrintService {
public:
    ~ScriptedPrint() override;
    void expectChoice(std::optional<PrintChoice> choice);
    void expectSetup(bool accepted);
    void expectFont(std::optional<FontChoice> font);
    void setRealOutput(bool real) { m_realOutput = real; }

    std::optional<PrintChoice> choose(Owner owner, const PageRange& pages, const std::string& documentTitle) override;
    bool setup(Owner owner) override;
    std::optional<FontChoice> chooseFont(Owner owner, const FontChoice& font, int minPoints, int maxPoints) override;
    std::unique_ptr<ReportCanvas> begin(Owner owner, const PrintChoice& choice, const std::string& documentTitle) override;

    // The recording canvases handed out, still readable after the caller dropped them.
    const std::vector<RecordingCanvas*>& canvases() const { return m_canvasViews; }
    const std::vector<PageRange>& ranges() const { return m_ranges; }
    void verify();

private:
    std::deque<std::optional<PrintChoice>> m_choices;
    std::deque<bool> m_setups;
    std::deque<std::optional<FontChoice>> m_fonts;
    std::vector<PageRange> m_ranges;
    std::vector<std::unique_ptr<RecordingCanvas>> m_canvases;
    std::vector<RecordingCanvas*> m_canvasViews;
    bool m_realOutput = false;
};

class RecordingProcesses : public ProcessService {
public:
    struct Started {
        bool detached;
        std::string program;
        std::vector<std::string> arguments;
    };

    // What a recorded run() gives: its lines, then its exit code.
    struct Script {
        std::vector<std::pair<Stream, std::string>> lines;
        int exitCode = 0;
    };

    // Runs children for real (through the Qt service) instead of answering from the script.
    void setRunForReal(bool real) { m_real = real; }
    void setDetachedResult(platform::base::ErrorCode code) { m_detachedResult = code; }
    void scriptRun(Script script) { m_scripts.push_back(std::move(script)); }

    platform::base::Status startDetached(const std::string& program, const std::vector<std::string>& arguments) override;
    std::unique_ptr<ChildRun> run(const std::string& program, const std::vector<std::string>& arguments,
                                  LineHandler onLine, ExitHandler onExit) override;
    const std::vector<Started>& started() const { return m_started; }

private:
    bool m_real = false;
    platform::base::ErrorCode m_detachedResult = platform::base::ErrorCode::Success;
    std::deque<Script> m_scripts;
    std::vector<Started> m_started;
};

class RecordingHelp : public HelpService {
public:
    void showContents(Owner owner, const std::string& helpFile) override { m_files.push_back(helpFile); }
    // showKeyword records helpKeywordLink(file, keyword).
    void showKeyword(Owner owner, const std::string& helpFile, const std::string& keyword) override
    {
        m_links.push_back(helpKeywordLink(helpFile, keyword));
    }
    const std::vector<std::string>& files() const { return m_files; }
    const std::vector<std::string>& links() const { return m_links; }

private:
    std::vector<std::string> m_files;
    std::vector<std::string> m_links;
};

// The screenshot file for the running test: $QLPC_SCREENSHOTS/<program>/<Suite>.<Test>[-label].png.
std::string screenshotPath(const std::string& label);
// Writes `widget` (QWidget::grab) to the running test's screenshot with that label; the path,
// or empty when there is no QApplication or no screenshot folder.
std::string saveScreenshot(QWidget* widget, const std::string& label);
// A label not yet used by the running test: `base`, else base-2, base-3 ...
std::string uniqueLabel(const std::string& base);

} // namespace platform::ui::testing
