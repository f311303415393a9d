#pragma once

// The services through which every window of the administration programs and samples talks to
// the person in front of it: message boxes, file dialogs, printing, child processes, help and
// the input box.
// They are interfaces, injected into each window's logic at construction as one `Services`
// bundle: a program's main builds the Qt implementations (QtServices.h), tests build the
// recording ones (platform/ui/testing), so no test ever sits in a modal loop.
//
// This header is Qt-free: the owner of a box is only named (a QWidget, or none for the active
// window), so a window's logic class can be built and tested without a QApplication.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/ui/InputService.h"

class QWidget;

namespace platform::ui {

using Owner = QWidget*;

// --- message boxes ------------------------------------------------------------------------------

enum class Icon : uint8_t { None, Information, Warning, Error, Question };
enum class Buttons : uint8_t { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// The answer numbers the programs compare a box's result with.
namespace Answer {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace Answer

// One box as shown: the caption exactly as given (trailing blanks kept; an empty caption is
// the application title), the text, the icon and the buttons.
struct QLPC_EXPORT MessageBox {
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;

    bool operator==(const MessageBox&) const = default;
};

QLPC_EXPORT const char* iconName(Icon icon);
QLPC_EXPORT const char* buttonsName(Buttons buttons);
QLPC_EXPORT std::optional<Icon> iconFromName(const std::string& name);
QLPC_EXPORT std::optional<Buttons> buttonsFromName(const std::string& name);
// The answers a box with these buttons can give, in the order its buttons stand.
QLPC_EXPORT std::vector<int> answersOf(Buttons buttons);
// What closing a box without choosing gives: Cancel where the box has it, else No, else OK
// (a box without either is closed by its only or first button).
QLPC_EXPORT int dismissAnswer(Buttons buttons);

class QLPC_EXPORT MessageService {
public:
    virtual ~MessageService();
    // Shows the box and gives the answer number (Answer::...).
    virtual int show(Owner owner, const std::string& text, const std::string& caption, Icon icon,
                     Buttons buttons) = 0;
};

// --- file dialogs -------------------------------------------------------------------------------

struct QLPC_EXPORT FileRequest {
    std::string caption;
    std::string directory;
    std::string fileName;         // proposed name
    std::string filter;           // in the system's form: "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||"
    std::string defaultExtension; // added to a typed name without one (save)
    bool mustExist = true;        // open: only an existing file may be chosen
};

class QLPC_EXPORT FileDialogService {
public:
    virtual ~FileDialogService();
    // The chosen path, or none when the dialog was cancelled.
    virtual std::optional<std::string> open(Owner owner, const FileRequest& request) = 0;
    virtual std::optional<std::string> save(Owner owner, const FileRequest& request) = 0;
};

// The system's filter text ("Text|*.txt|All|*.*||": pairs of a description and patterns,
// separated by '|', ended by an empty pair) as Qt writes it: "Text (*.txt);;All (*)". A
// description without patterns in brackets gets them added; "*.*" is "*" here.
QLPC_EXPORT std::string qtFilter(const std::string& systemFilter);

// --- printing -----------------------------------------------------------------------------------

struct QLPC_EXPORT PageRange {
    int first = 1;
    int last = 1;
};

// What the print dialog gave: the pages, copies and collation, and where the output goes: the
// printer named, or a PDF file when `outputFile` is set.
struct QLPC_EXPORT PrintChoice {
    int from = 1;
    int to = 1;
    int copies = 1;
    bool collate = false;
    std::string printer;
    std::string outputFile;
};

struct QLPC_EXPORT FontChoice {
    std::string family;
    int points = 10;
    bool bold = false;
    bool italic = false;

    bool operator==(const FontChoice&) const = default;
};

// A font size held to [minPoints, maxPoints] (the font dialog cannot limit the size itself).
QLPC_EXPORT int clampPoints(int points, int minPoints, int maxPoints);

// Where a report is drawn, in the device's pixels: a text's position is its top-left corner.
class QLPC_EXPORT ReportCanvas {
public:
    virtual ~ReportCanvas();
    virtual void setFont(const FontChoice& font) = 0;
    // The height of one line of `text` in the current font.
    virtual int lineHeight(const std::string& text) = 0;
    virtual int textWidth(const std::string& text) = 0;
    virtual int pageHeight() const = 0;
    virtual int pageWidth() const = 0;
    virtual void newPage() = 0;
    virtual void drawText(int x, int y, const std::string& text) = 0;
    // Ends the document (the file is complete, the job is sent); false when that failed.
    virtual bool end() = 0;
};

class QLPC_EXPORT PrintService {
public:
    virtual ~PrintService();
    // The print dialog over the given pages; none when cancelled. With no printer installed it
    // proposes the PDF file "<home>/<document title>.pdf".
    virtual std::optional<PrintChoice> choose(Owner owner, const PageRange& pages,
                                              const std::string& documentTitle) = 0;
    // The printer set-up dialog; false when cancelled.
    virtual bool setup(Owner owner) = 0;
    // The font dialog starting at `font`; the size that comes back is clamped to the range.
    virtual std::optional<FontChoice> chooseFont(Owner owner, const FontChoice& font, int minPoints,
                                                 int maxPoints) = 0;
    // A canvas on the chosen output, or null when it cannot begin (the reason has then been
    // shown in an error box).
    virtual std::unique_ptr<ReportCanvas> begin(Owner owner, const PrintChoice& choice,
                                                const std::string& documentTitle) = 0;
};

// --- child processes ----------------------------------------------------------------------------

// A child started by ProcessService::run. Destroying it stops a child that still runs, and no
// handler is called after that.
class QLPC_EXPORT ChildRun {
public:
    virtual ~ChildRun();
    virtual bool running() const = 0;
    virtual void kill() = 0;
};

enum class Stream : uint8_t { Output, Error };

class QLPC_EXPORT ProcessService {
public:
    using LineHandler = std::function<void(Stream stream, const std::string& line)>;
    using ExitHandler = std::function<void(int exitCode)>;

    virtual ~ProcessService();
    // Starts the program without waiting for it; the failure carries the system's error
    // (platform::base::systemMessage gives its text).
    virtual platform::base::Status startDetached(const std::string& program,
                                                 const std::vector<std::string>& arguments) = 0;
    // Runs a child with separate arguments and stdin from /dev/null; each line of its stdout and
    // stderr, then its exit code (-1 when it could not start or was killed), reach the handlers
    // on the window's thread.
    virtual std::unique_ptr<ChildRun> run(const std::string& program, const std::vector<std::string>& arguments,
                                          LineHandler onLine, ExitHandler onExit) = 0;
};

// Starts `program` (looked up in PATH when it has no '/') detached from this process: the
// child is not this process's to reap. Used by the Qt process service.
QLPC_EXPORT platform::base::Status startDetachedProcess(const std::string& program,
                                                        const std::vector<std::string>& arguments);

// --- help ---------------------------------------------------------------------------------------

class QLPC_EXPORT HelpService {
public:
    virtual ~HelpService();
    // Opens the contents of a help file of the system ("X.hlp" is "X.html" in the same folder).
    virtual void showContents(Owner owner, const std::string& helpFile) = 0;
    // Opens the help file at the keyword's page: the page's anchor named by the keyword
    // ("X.html#keyword"). A service that cannot open a page at an anchor opens the contents.
    virtual void showKeyword(Owner owner, const std::string& helpFile, const std::string& keyword);
};

// "X.hlp" (any case) → "X.html"; other names unchanged.
QLPC_EXPORT std::string helpFilePath(const std::string& helpFile);
// helpFilePath(helpFile) + "#" + keyword: what showKeyword hands to the desktop's viewer.
QLPC_EXPORT std::string helpKeywordLink(const std::string& helpFile, const std::string& keyword);

// --- the bundle ---------------------------------------------------------------------------------

struct QLPC_EXPORT Services {
    MessageService& messages;
    FileDialogService& files;
    PrintService& print;
    ProcessService& processes;
    HelpService& help;
    // The input box (InputService.h); a bundle made without one answers every box as Cancel.
    InputService& input = unansweredInput();
};

// The application title: the default caption of every box. Set by ui::Application (or a test).
QLPC_EXPORT void setApplicationTitle(const std::string& title);
QLPC_EXPORT std::string applicationTitle();

} // namespace platform::ui
