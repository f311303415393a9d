/*
 * Carries out the UI services with Qt: message boxes, text input, file dialogs, child processes,
 * help and report printing. Message boxes, input boxes and scriptedWindow first consult one script
 * per process; when it is active they record a line and take the next answer instead of opening a
 * window. A child run turns QProcess signals into whole lines followed by one exit report.
 * Printing keeps one long-lived printer for the dialogs, while each report started by
 * QtPrint::begin gets its own printer, which carries over the page layout and is owned by its
 * canvas.
 */
#include "platform/ui/QtServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QUrl>

#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/Format.h"
#include "platform/ui/PropertySheet.h"

namespace platform::ui {

namespace {

// The platform name is empty until the application object exists, so an early call answers false.
bool offscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// Keeps a record to one line with tabs as its field separators: a text of A, a newline and B is
// written as the four characters A\nB. The backslash itself is doubled so that unescape can tell a
// written \n from a real newline.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Any character other than t, n and r stands for itself, which is how a doubled backslash
        // becomes a single one.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

QMessageBox::StandardButtons standardButtons(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Reached just for a value outside the enumeration; the box still gets a button to close it
    // with.
    return QMessageBox::Ok;
}

// Turns what QMessageBox::exec returned into the service's own answer numbers. A result that is
// none of the listed buttons counts as dismissing the box, and what that means depends on the
// button set.
int answerOf(int standardButton, Buttons buttons)
{
    switch (standardButton) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    default: return dismissAnswer(buttons);
    }
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

std::string shownCaption(const std::string& caption)
{
    return caption.empty() ? applicationTitle() : caption;
}

// The fields are caption, icon name, button set name and text, in that order. The two free texts
// are escaped, so the line holds exactly three tabs as long as the names hold none;
// parseRecordLine depends on that.
std::string recordLine(const MessageBox& box)
{
    return escape(box.caption) + '\t' + iconName(box.icon) + '\t' + buttonsName(box.buttons) + '\t' + escape(box.text);
}

// Reverses recordLine. It gives no box when there are fewer than three tabs or when the icon or
// button name is unknown.
std::optional<MessageBox> parseRecordLine(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Cuts off the first three fields; whatever follows the third tab is the text, even if it
    // holds further tabs.
    for (int i = 0; i < 3; ++i) {
        const auto tab = line.find('\t', start);
        if (tab == std::string::npos)
            return std::nullopt;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    const auto icon = iconFromName(fields[1]);
    const auto buttons = buttonsFromName(fields[2]);
    if (!icon || !buttons)
        return std::nullopt;
    // Unescaping comes after the split. Done earlier, a tab inside the caption would be taken for
    // a field separator.
    return MessageBox{unescape(fields[0]), unescape(fields[3]), *icon, *buttons};
}

// Builds the box without showing it and uses the caption as given; QtMessages::show has already
// replaced an empty one through shownCaption.
std::unique_ptr<QMessageBox> makeMessageBox(Owner owner, const MessageBox& box)
{
    auto shown = std::make_unique<QMessageBox>(qtIcon(box.icon), QString::fromStdString(box.caption),
                                               QString::fromStdString(box.text), standardButtons(box.buttons),
                                               owner);
    // By default Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup instead of shown literally.
    shown->setTextFormat(Qt::PlainText);
    return shown;
}

QtMessages::QtMessages() = default;
QtMessages::~QtMessages() = default;

namespace {

// The script of a child run under the offscreen platform, one per process: boxes and windows
// take its answers in the order they are shown.
struct Script {
    bool loaded = false;
    bool active = false;
    std::optional<std::string> recordFile;
    std::vector<std::string> answers;
    size_t next = 0;
};

Script& script()
{
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // being destroyed at exit.
    static Script* s = new Script();
    // The environment is read once, and not before the offscreen platform is known. A call made
    // before the application object exists leaves loaded false, so a later call can still pick the
    // script up.
    if (!s->loaded && offscreen()) {
        s->loaded = true;
        const char* record = std::getenv("QLPC_UI_RECORD");
        const char* answers = std::getenv("QLPC_UI_SCRIPT");
        if (record && *record)
            s->recordFile = record;
        if (answers && *answers) {
            std::ifstream in(answers);
            // Empty lines are skipped and use up no answer, so a script cannot give an empty text
            // as an answer.
            for (std::string line; std::getline(in, line);)
                if (!line.empty())
                    s->answers.push_back(line);
        }
        // Either variable is enough. With just a record file, or with an answer file that cannot
        // be read, the list of answers is empty and each window gets its dismissing answer.
        s->active = s->recordFile || (answers && *answers);
    }
    return *s;
}

// Opens the file for appending and closes it again for each line, so what is recorded is on file
// before the next window is handled and earlier lines are kept. Without a record file it does
// nothing.
void record(const std::string& line)
{
    Script& s = script();
    if (s.recordFile) {
        std::ofstream out(*s.recordFile, std::ios::app);
        out << line << '\n';
    }
}

} // namespace

int QtMessages::show(Owner owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons)
{
    // The caption is settled before the script is consulted, so the record holds the caption a
    // user would have seen.
    const MessageBox box{shownCaption(caption), text, icon, buttons};
    Script& s = script();
    if (s.active) {
        record(recordLine(box));
        // Answers to message boxes are numbers in the service's own numbering, returned without
        // checking that the box has such a button; a line that does not begin with a number gives
        // 0. Once the answers run out, the box counts as dismissed.
        return s.next < s.answers.size() ? std::atoi(s.answers[s.next++].c_str()) : dismissAnswer(buttons);
    }
    auto shown = makeMessageBox(owner, box);
    return answerOf(shown->exec(), buttons);
}

std::optional<std::string> scriptedWindow(const std::string& caption, const std::vector<std::string>& tabs)
{
    Script& s = script();
    // No value tells the caller to run the window normally. An active script always yields an
    // answer, and that is "Cancel" once the list is used up.
    if (!s.active)
        return std::nullopt;
    std::string line = "dialog\t" + escape(caption) + "\t";
    for (size_t i = 0; i < tabs.size(); ++i)
        line += (i ? "|" : "") + escape(tabs[i]);
    record(line);
    return s.next < s.answers.size() ? s.answers[s.next++] : std::string("Cancel");
}

// --- the input box ------------------------------------------------------------------------------

std::optional<std::string> QtInput::ask(const std::string& prompt, const std::string& title,
                                        const std::string& fallback)
{
    Script& s = script();
    if (s.active) {
        // The fields are the title, the prompt and the proposed text. The scripted answer is
        // returned as it stands in the script, without unescaping, and running out of answers
        // equals cancelling.
        record("input\t" + escape(title) + "\t" + escape(prompt) + "\t" + escape(fallback));
        if (s.next < s.answers.size())
            return s.answers[s.next++];
        return std::nullopt;
    }
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(title),
                                               QString::fromStdString(prompt), QLineEdit::Normal,
                                               QString::fromStdString(fallback), &ok);
    // The flag separates cancelling, which gives no value, from confirming an empty text, which
    // gives an empty string.
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

// --- file dialogs -------------------------------------------------------------------------------

namespace {

std::optional<std::string> runFileDialog(Owner owner, const FileRequest& request, bool save)
{
    QFileDialog dialog(owner, QString::fromStdString(request.caption), QString::fromStdString(request.directory),
                       QString::fromStdString(qtFilter(request.filter)));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An existing file is demanded just for opening with mustExist set. Saving must accept a new
    // name, and so must opening when the file may be missing.
    dialog.setFileMode(save || !request.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt appends the suffix to a typed name that has none: with "txt", "notes" becomes "notes.txt"
    // while "notes.log" stays.
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

std::optional<std::string> QtFileDialogs::open(Owner owner, const FileRequest& request)
{
    return runFileDialog(owner, request, false);
}

std::optional<std::string> QtFileDialogs::save(Owner owner, const FileRequest& request)
{
    return runFileDialog(owner, request, true);
}

// --- processes ----------------------------------------------------------------------------------

platform::base::Status QtProcesses::startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    return startDetachedProcess(program, arguments);
}

namespace {

// One child process with its output cut into lines. The handlers are called from QProcess signals,
// so the thread's event loop must run for them to arrive, and the exit handler is called at most
// once.
class QtChildRun : public ChildRun {
public:
    QtChildRun(ProcessService::LineHandler onLine, ProcessService::ExitHandler onExit)
        : m_onLine(std::move(onLine)), m_onExit(std::move(onExit))
    {
        // A child that reads its standard input meets end of file at once instead of waiting for
        // input.
        m_process.setStandardInputFile(QProcess::nullDevice());
        // The child gets none of this process's descriptors beyond its three standard ones.
        m_process.setChildProcessModifier([] { close_range(3, ~0u, CLOSE_RANGE_CLOEXEC); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { drain(Stream::Output, false); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { drain(Stream::Error, false); });
        // The rest of both streams is delivered before ended is called, because ended sets the
        // flag that silences the line handler. A child that crashed or was killed reports -1 in
        // place of an exit code.
        QObject::connect(&m_process, &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
            drain(Stream::Output, true);
            drain(Stream::Error, true);
            ended(status == QProcess::NormalExit ? code : -1);
        });
        // When the program cannot be started, QProcess does not emit finished, so the exit is
        // reported here. A crash is followed by finished and is left to that handler.
        QObject::connect(&m_process, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(-1);
        });
    }

    ~QtChildRun() override
    {
        m_ended = true; // no handler after this
        // The connected lambdas hold this object's pointer. They are cut off first, since waiting
        // for the process below could otherwise call them during destruction.
        m_process.disconnect();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            // Collects the killed process and blocks the calling thread for up to five seconds.
            m_process.waitForFinished(5000);
        }
    }

    void start(const std::string& program, const std::vector<std::string>& arguments)
    {
        QStringList list;
        for (const auto& argument : arguments)
            list << QString::fromStdString(argument);
        m_process.start(QString::fromStdString(program), list);
    }

    bool running() const override { return m_process.state() != QProcess::NotRunning; }
    // Asks for the end without waiting for it. The exit handler hears of it later through
    // finished, with -1.
    void kill() override { m_process.kill(); }

private:
    // Adds what has arrived to the stream's own buffer and hands on each complete line. If
    // "ab\r\ncd" arrives, "ab" is delivered and "cd" waits for its newline. The bytes are passed
    // undecoded, so a character split between two reads is joined again in the buffer.
    void drain(Stream stream, bool all)
    {
        auto& buffer = stream == Stream::Output ? m_out : m_err;
        buffer += (stream == Stream::Output ? m_process.readAllStandardOutput() : m_process.readAllStandardError())
                      .toStdString();
        for (;;) {
            const auto end = buffer.find('\n');
            if (end == std::string::npos)
                break;
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // Lines ending in CR LF lose both characters. An empty line is still delivered, as an
            // empty string.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (m_onLine && !m_ended)
                m_onLine(stream, line);
        }
        // At the end of the process no newline will follow, so an unfinished last line is
        // delivered as it is. When the output ended with a newline the buffer is empty and no
        // extra line appears.
        if (all && !buffer.empty()) {
            std::string line;
            line.swap(buffer);
            if (m_onLine && !m_ended)
                m_onLine(stream, line);
        }
    }

    void ended(int code)
    {
        if (m_ended)
            return;
        // Set before the handler is called, so that a further signal arriving during the handler
        // cannot report the exit a second time.
        m_ended = true;
        if (m_onExit)
            m_onExit(code);
    }

    QProcess m_process;
    ProcessService::LineHandler m_onLine;
    ProcessService::ExitHandler m_onExit;
    std::string m_out, m_err;
    bool m_ended = false;
};

} // namespace

// The caller owns the run. Destroying it kills a process that is still running and stops both
// handlers, so it must be kept for as long as the output matters.
std::unique_ptr<ChildRun> QtProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                           LineHandler onLine, ExitHandler onExit)
{
    auto child = std::make_unique<QtChildRun>(std::move(onLine), std::move(onExit));
    child->start(program, arguments);
    return child;
}

// --- help ---------------------------------------------------------------------------------------

void QtHelp::showContents(Owner owner, const std::string& helpFile)
{
    const std::string path = helpFilePath(helpFile);
    // Checked beforehand so that a missing file gives the user a message instead of a request to
    // open something that is not there.
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path))) {
        m_messages.show(owner, platform::base::formatText("Cannot find the help file %s.", path), applicationTitle(),
                        Icon::Information, Buttons::Ok);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtHelp::showKeyword(Owner owner, const std::string& helpFile, const std::string& keyword)
{
    const std::string path = helpFilePath(helpFile);
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path))) {
        m_messages.show(owner, platform::base::formatText("Cannot find the help file %s.", path), applicationTitle(),
                        Icon::Information, Buttons::Ok);
        return;
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // The keyword becomes the part after the #: for guide.html and the keyword print, the URL ends
    // in guide.html#print.
    url.setFragment(QString::fromStdString(keyword));
    QDesktopServices::openUrl(url);
}

// --- printing -----------------------------------------------------------------------------------

QFont toQFont(const FontChoice& font)
{
    QFont made(QString::fromStdString(font.family));
    // A size of zero or less is replaced by 10 points. This also covers a font sized in pixels,
    // for which fromQFont yields -1.
    made.setPointSize(font.points > 0 ? font.points : 10);
    made.setBold(font.bold);
    made.setItalic(font.italic);
    return made;
}

FontChoice fromQFont(const QFont& font)
{
    return FontChoice{font.family().toStdString(), font.pointSize(), font.bold(), font.italic()};
}

namespace {

// Draws a report on a printer through one painter. begin must have succeeded before anything is
// measured or drawn, because the metrics come from the active painter and so are in the printer's
// resolution, not the screen's.
class PrinterCanvas : public ReportCanvas {
public:
    // With an owned printer the canvas keeps it alive itself. Without one, as in
    // makePrinterCanvas, the caller's printer must outlive the canvas.
    PrinterCanvas(QPrinter& printer, std::unique_ptr<QPrinter> owned) : m_printer(printer), m_owned(std::move(owned)) {}

    bool begin() { return m_painter.begin(&m_printer); }

    void setFont(const FontChoice& font) override
    {
        // No ligatures: a report's texts stay the characters written (and searchable as such).
        QFont made = toQFont(font);
        made.setStyleStrategy(QFont::PreferNoShaping);
        m_painter.setFont(made);
    }
    int lineHeight(const std::string& text) override
    {
        const QFontMetrics metrics = m_painter.fontMetrics();
        const int bound = metrics.boundingRect(QString::fromStdString(text)).height();
        // Takes the larger of the two heights, so a text whose bounds are taller than the font's
        // normal line still gets enough room.
        return std::max(metrics.height(), bound);
    }
    int textWidth(const std::string& text) override
    {
        return m_painter.fontMetrics().horizontalAdvance(QString::fromStdString(text));
    }
    int pageHeight() const override { return m_printer.height(); }
    int pageWidth() const override { return m_printer.width(); }
    void newPage() override { m_printer.newPage(); }
    void drawText(int x, int y, const std::string& text) override
    {
        // The report places a text by its top-left corner, Qt by its baseline.
        m_painter.drawText(x, y + m_painter.fontMetrics().ascent(), QString::fromStdString(text));
    }
    // False when the painter is not active, so a second call reports false instead of ending the
    // painter again.
    bool end() override { return m_painter.isActive() ? m_painter.end() : false; }

private:
    QPrinter& m_printer;
    std::unique_ptr<QPrinter> m_owned;
    // Declared after the printer and therefore destroyed before it. The other order would leave an
    // active painter on a printer that is already gone.
    QPainter m_painter;
};

std::string beginFailure(const QPrinter& printer)
{
    if (!printer.outputFileName().isEmpty())
        return platform::base::formatText("Cannot write the file %s.", printer.outputFileName().toStdString());
    return platform::base::formatText("The printer %s is not available.", printer.printerName().toStdString());
}

// An output file takes precedence over a printer name. Both branches set the format and the file
// name outright, so nothing remains from the printer's earlier target.
void applyChoice(QPrinter& printer, const PrintChoice& choice, const std::string& documentTitle)
{
    if (!choice.outputFile.empty()) {
        // Set explicitly because Qt derives the PDF format from the name just when it ends in
        // .pdf; a file with another ending must get PDF too.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(choice.outputFile));
    } else {
        printer.setOutputFileName(QString());
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(QString::fromStdString(choice.printer));
    }
    printer.setDocName(QString::fromStdString(documentTitle));
    // A count of zero or less prints one copy.
    printer.setCopyCount(std::max(1, choice.copies));
    printer.setCollateCopies(choice.collate);
    printer.setFromTo(choice.from, choice.to);
}

} // namespace

std::unique_ptr<QPrinter> makePrinter(const PrintChoice& choice, const std::string& documentTitle)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    applyChoice(*printer, choice, documentTitle);
    return printer;
}

// Returns a canvas that is ready to draw on, or null with the reason filled in; on success the
// reason is left untouched. Nothing is shown to the user here, unlike in QtPrint::begin.
std::unique_ptr<ReportCanvas> makePrinterCanvas(QPrinter& printer, std::string& reason)
{
    auto canvas = std::make_unique<PrinterCanvas>(printer, nullptr);
    if (!canvas->begin()) {
        reason = beginFailure(printer);
        return nullptr;
    }
    return canvas;
}

QtPrint::QtPrint(MessageService& messages) : m_messages(messages) {}
QtPrint::~QtPrint() = default;

namespace {

// Creates the shared printer on first use. The choose, setup and begin methods all go through it,
// so a page layout set in one is seen by the others.
QPrinter& printerOf(std::unique_ptr<QPrinter>& printer)
{
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

} // namespace

std::optional<PrintChoice> QtPrint::choose(Owner owner, const PageRange& pages, const std::string& documentTitle)
{
    QPrinter& printer = printerOf(m_printer);
    printer.setDocName(QString::fromStdString(documentTitle));
    // With no printer installed the dialog starts out on a PDF in the home directory: the title
    // Report proposes Report.pdf there.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir::home().filePath(QString::fromStdString(documentTitle) + ".pdf"));
    }
    QPrintDialog dialog(&printer, owner);
    dialog.setMinMax(pages.first, pages.last);
    dialog.setFromTo(pages.first, pages.last);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    PrintChoice choice;
    // The printer's page numbers count just when the user picked a range. With pages 1 to 12,
    // choosing 3 to 5 gives 3 and 5, and printing everything gives 1 and 12.
    const bool range = printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0;
    choice.from = range ? printer.fromPage() : pages.first;
    choice.to = range ? printer.toPage() : pages.last;
    choice.copies = printer.copyCount();
    choice.collate = printer.collateCopies();
    // The choice names either a file or a printer, and applyChoice decides by whether the file is
    // empty.
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
        choice.outputFile = printer.outputFileName().toStdString();
    else
        choice.printer = printer.printerName().toStdString();
    return choice;
}

bool QtPrint::setup(Owner owner)
{
    // The dialog works on the shared printer itself, so an accepted layout stays there and begin
    // copies it for later reports.
    QPageSetupDialog dialog(&printerOf(m_printer), owner);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<FontChoice> QtPrint::chooseFont(Owner owner, const FontChoice& font, int minPoints, int maxPoints)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, toQFont(font), owner);
    if (!ok)
        return std::nullopt;
    FontChoice choice = fromQFont(chosen);
    // The font dialog knows nothing of the caller's size limits, so they are applied to its result
    // afterwards.
    choice.points = clampPoints(choice.points, minPoints, maxPoints);
    return choice;
}

std::unique_ptr<ReportCanvas> QtPrint::begin(Owner owner, const PrintChoice& choice, const std::string& documentTitle)
{
    // The report's printer keeps what the set-up dialog chose (paper, orientation, margins).
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The rest of the target comes from the choice, so the shared printer's own output file and
    // page range do not reach the report.
    printer->setPageLayout(printerOf(m_printer).pageLayout());
    applyChoice(*printer, choice, documentTitle);
    // Taken before ownership moves into the canvas, when the local pointer becomes null. On
    // failure the canvas is still alive, so the message can read the file or printer name through
    // this reference.
    QPrinter& target = *printer;
    auto canvas = std::make_unique<PrinterCanvas>(target, std::move(printer));
    if (!canvas->begin()) {
        m_messages.show(owner, beginFailure(target), applicationTitle(), Icon::Error, Buttons::Ok);
        return nullptr;
    }
    return canvas;
}

} // namespace platform::ui
