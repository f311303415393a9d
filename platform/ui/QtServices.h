#pragma once

// The Qt implementations of the services a program's main hands to its windows.
//
// QtMessages, under the offscreen platform only, also serves tests that run a whole program as
// a child: QLPC_UI_RECORD names a file to which each box is appended as one line
// "caption<TAB>icon<TAB>buttons<TAB>text" (tabs and line breaks in the texts written as \t and
// \n), and QLPC_UI_SCRIPT a file of answers, one number per line, taken in order (a box beyond
// the script is closed as Escape would: dismissAnswer). On any other platform both variables
// are ignored, so a person's session never reads them.

#include <QFont>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/ui/Services.h"

class QMessageBox;
class QPrinter;

namespace platform::ui {

class QLPC_EXPORT QtMessages : public MessageService {
public:
    QtMessages();
    ~QtMessages() override;
    int show(Owner owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons) override;

private:
    std::optional<std::string> m_recordFile;
    std::vector<int> m_script;
    size_t m_nextAnswer = 0;
    bool m_scripted = false;
};

// The box QtMessages shows, not yet run (the recording service renders the same one).
QLPC_EXPORT std::unique_ptr<QMessageBox> makeMessageBox(Owner owner, const MessageBox& box);
// A box's caption as shown: the given one, or the application title when it is empty.
QLPC_EXPORT std::string shownCaption(const std::string& caption);
// One line of the record file, and its reading back.
QLPC_EXPORT std::string recordLine(const MessageBox& box);
QLPC_EXPORT std::optional<MessageBox> parseRecordLine(const std::string& line);

class QLPC_EXPORT QtFileDialogs : public FileDialogService {
public:
    std::optional<std::string> open(Owner owner, const FileRequest& request) override;
    std::optional<std::string> save(Owner owner, const FileRequest& request) override;
};

class QLPC_EXPORT QtProcesses : public ProcessService {
public:
    platform::base::Status startDetached(const std::string& program, const std::vector<std::string>& arguments) override;
    std::unique_ptr<ChildRun> run(const std::string& program, const std::vector<std::string>& arguments,
                                  LineHandler onLine, ExitHandler onExit) override;
};

// The missing help file's box: "Cannot find the help file %s." (caption the application title,
// information icon) through the given message service.
class QLPC_EXPORT QtHelp : public HelpService {
public:
    explicit QtHelp(MessageService& messages) : m_messages(messages) {}
    void showContents(Owner owner, const std::string& helpFile) override;
    void showKeyword(Owner owner, const std::string& helpFile, const std::string& keyword) override;

private:
    MessageService& m_messages;
};

// The input box as a QInputDialog over the active window. Under the offscreen platform with
// QLPC_UI_RECORD or QLPC_UI_SCRIPT set (see QtMessages) none is shown: the box is recorded as the
// line "input<TAB>title<TAB>prompt<TAB>default" and takes the script's next line as its text
// (Cancel when the script has no more lines).
class QLPC_EXPORT QtInput : public InputService {
public:
    std::optional<std::string> ask(const std::string& prompt, const std::string& title,
                                   const std::string& fallback) override;
};

QLPC_EXPORT QFont toQFont(const FontChoice& font);
QLPC_EXPORT FontChoice fromQFont(const QFont& font);

// Printing through Qt's dialogs onto a high-resolution QPrinter. Qt's print dialog always
// offers a PDF file; with no printer installed it starts there.
class QLPC_EXPORT QtPrint : public PrintService {
public:
    explicit QtPrint(MessageService& messages);
    ~QtPrint() override;
    std::optional<PrintChoice> choose(Owner owner, const PageRange& pages, const std::string& documentTitle) override;
    bool setup(Owner owner) override;
    std::optional<FontChoice> chooseFont(Owner owner, const FontChoice& font, int minPoints, int maxPoints) override;
    std::unique_ptr<ReportCanvas> begin(Owner owner, const PrintChoice& choice, const std::string& documentTitle) override;

private:
    MessageService& m_messages;
    std::unique_ptr<QPrinter> m_printer; // kept between set-up, dialog and report
};

// A report canvas on a printer (or PDF file) already set up; null, with the reason, when the
// painter cannot begin on it.
QLPC_EXPORT std::unique_ptr<ReportCanvas> makePrinterCanvas(QPrinter& printer, std::string& reason);
// A printer set up for `choice` (a PDF file or a named printer), high resolution.
QLPC_EXPORT std::unique_ptr<QPrinter> makePrinter(const PrintChoice& choice, const std::string& documentTitle);

// The Qt services together, for a program's main.
struct QLPC_EXPORT QtServices {
    QtMessages messages;
    QtFileDialogs files;
    QtPrint print{messages};
    QtProcesses processes;
    QtHelp help{messages};
    QtInput input;

    Services bundle() { return Services{messages, files, print, processes, help, input}; }
};

} // namespace platform::ui
