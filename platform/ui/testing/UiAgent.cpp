// A test's hand in a GUI program that runs as a child process offscreen. Preloaded into the
// program (LD_PRELOAD) with QLPC_UI_AGENT naming a folder, it starts with the program's
// application object and takes one command a line from the FIFO "<folder>/in", working the
// visible top-level windows by their controls' names (captions or decimal dialog ids), and appends
// one answer a line to "<folder>/out":
//
//   click ID        -> "ok"                 the button's click (it must be enabled)
//   set ID TEXT     -> "ok"                 a line edit's text
//   text ID         -> "text TEXT"          a line edit's, text box's, label's or button's text,
//                                           newlines written as "\n", backslashes as "\\"
//   close           -> "ok"                 the active window's close box
//
// anything else, or a control that is not there, answers "error WHAT". Nothing of the program is
// changed: without QLPC_UI_AGENT the library does nothing.

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class Agent final : public QObject {
public:
    explicit Agent(const std::string& folder) : QObject(QCoreApplication::instance()), m_out(folder + "/out")
    {
        // Read and write: the FIFO never reads as ended, and opening it does not wait for a writer.
        m_fd = ::open((folder + "/in").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }
    ~Agent() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void readCommands()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_pending.append(buffer, size_t(got));
        }
        for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            answer(run(line));
        }
    }

    void answer(const std::string& line)
    {
        std::ofstream out(m_out, std::ios::app);
        out << line << '\n';
    }

    static QWidget* control(const QString& name)
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            if (window->objectName() == name)
                return window;
            if (auto* found = window->findChild<QWidget*>(name))
                return found;
        }
        return nullptr;
    }

    static std::string escaped(const QString& text)
    {
        std::string out;
        for (char c : text.toStdString()) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\\')
                out += "\\\\";
            else
                out += c;
        }
        return out;
    }

    std::string run(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "close") {
            QWidget* window = QApplication::activeModalWidget();
            if (!window)
                window = QApplication::activeWindow();
            if (!window)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible())
                        window = top;
            if (!window)
                return "error no window";
            window->close();
            return "ok";
        }
        const size_t split = rest.find(' ');
        const QString name = QString::fromStdString(rest.substr(0, split));
        const std::string argument = split == std::string::npos ? std::string() : rest.substr(split + 1);
        QWidget* widget = control(name);
        if (!widget)
            return "error no control " + name.toStdString();
        if (verb == "click") {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (!button || !button->isEnabled())
                return "error not an enabled button";
            button->click();
            return "ok";
        }
        if (verb == "set") {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            if (!edit)
                return "error not a line edit";
            edit->setText(QString::fromStdString(argument));
            return "ok";
        }
        if (verb == "text") {
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                return "text " + escaped(edit->text());
            if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
                return "text " + escaped(box->toPlainText());
            if (auto* box = qobject_cast<QTextEdit*>(widget))
                return "text " + escaped(box->toPlainText());
            if (auto* label = qobject_cast<QLabel*>(widget))
                return "text " + escaped(label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                return "text " + escaped(button->text());
            return "error no text";
        }
        return "error unknown command " + verb;
    }

    std::string m_out;
    int m_fd = -1;
    std::string m_pending;
};

void startAgent()
{
    const char* folder = std::getenv("QLPC_UI_AGENT");
    if (!folder || !*folder)
        return;
    // Once the application object is whole and its loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [path = std::string(folder)] {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                new Agent(path);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAgent)
