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
//   close ID        -> "ok"                 that window's close box
//   type ID TEXT    -> "ok"                 a line edit's text as typed (its textEdited follows)
//   pick ID TEXT    -> "ok"                 a drop list's item chosen (its activated follows), or a
//                                           list's item double-clicked
//   checked ID      -> "checked 1" or "0"   a check box's or radio button's state
//   items ID        -> "items A\nB"         a list's or drop list's item texts, escaped as text's
//   geometry ID     -> "geometry X Y W H"   a widget's place (a window's on the screen)
//   place ID X Y W H -> "ok"                a window's new place
//   shot ID PATH    -> "ok"                 the widget's picture written to PATH (PNG)
//   windows         -> "windows A\nB"       the visible top-level windows, one a line as
//                                           "CLASS NAME TITLE" (NAME "-" when it has none),
//                                           escaped as text's
//
// An ID with blanks is written in double quotes; "A/B" is the control B inside the window or
// control A (for controls of the same name in several windows); the ID "@active" is the active
// modal window (a box the program runs), else the active window. The agent starts with the
// program's first event loop: a program that shows a box before its own loop runs is worked
// inside the box's.
//
// anything else, or a control that is not there, answers "error WHAT". Nothing of the program is
// changed: without QLPC_UI_AGENT the library does nothing.

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

    static QWidget* activeWindow()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activeWindow();
        return window;
    }

    static QWidget* control(const QString& path)
    {
        if (path == QLatin1String("@active"))
            return activeWindow();
        const qsizetype slash = path.indexOf('/');
        if (slash > 0) {
            QWidget* outer = control(path.left(slash));
            const QStringList inner = path.mid(slash + 1).split('/');
            for (const QString& name : inner)
                outer = outer ? outer->findChild<QWidget*>(name) : nullptr;
            return outer;
        }
        const QString& name = path;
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
        if (verb == "close" && !rest.empty()) {
            const auto [name, argument] = splitName(rest);
            QWidget* window = control(name);
            if (!window)
                return "error no control " + name.toStdString();
            window->window()->close();
            return "ok";
        }
        if (verb == "windows") {
            QStringList shown;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    shown << QString("%1 %2 %3")
                                 .arg(QString::fromLatin1(window->metaObject()->className()),
                                      window->objectName().isEmpty() ? QString("-") : window->objectName(),
                                      window->windowTitle());
            return "windows " + escaped(shown.join('\n'));
        }
        if (verb == "close") {
            QWidget* window = activeWindow();
            if (!window)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible())
                        window = top;
            if (!window)
                return "error no window";
            window->close();
            return "ok";
        }
        const auto [name, argument] = splitName(rest);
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
        if (verb == "type") {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            if (!edit || !edit->isEnabled())
                return "error not an enabled line edit";
            const QString text = QString::fromStdString(argument);
            edit->setText(text);
            Q_EMIT edit->textEdited(text);
            return "ok";
        }
        if (verb == "pick") {
            const QString text = QString::fromStdString(argument);
            if (auto* box = qobject_cast<QComboBox*>(widget)) {
                const int index = box->findText(text);
                if (index < 0 || !box->isEnabled())
                    return "error no item " + argument;
                box->setCurrentIndex(index);
                Q_EMIT box->activated(index);
                return "ok";
            }
            if (auto* list = qobject_cast<QListWidget*>(widget)) {
                const auto found = list->findItems(text, Qt::MatchExactly);
                if (found.isEmpty() || !list->isEnabled())
                    return "error no item " + argument;
                list->setCurrentItem(found.front());
                Q_EMIT list->itemDoubleClicked(found.front());
                return "ok";
            }
            return "error not a list";
        }
        if (verb == "checked") {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (!button)
                return "error not a button";
            return button->isChecked() ? "checked 1" : "checked 0";
        }
        if (verb == "items") {
            QStringList texts;
            if (auto* box = qobject_cast<QComboBox*>(widget)) {
                for (int i = 0; i < box->count(); ++i)
                    texts << box->itemText(i);
            } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
                for (int i = 0; i < list->count(); ++i)
                    texts << list->item(i)->text();
            } else {
                return "error not a list";
            }
            return "items " + escaped(texts.join('\n'));
        }
        if (verb == "geometry") {
            const QRect place = widget->geometry();
            return "geometry " + std::to_string(place.x()) + " " + std::to_string(place.y()) + " " +
                   std::to_string(place.width()) + " " + std::to_string(place.height());
        }
        if (verb == "place") {
            std::istringstream numbers(argument);
            int x = 0, y = 0, width = 0, height = 0;
            if (!(numbers >> x >> y >> width >> height) || !widget->isWindow())
                return "error not a window and its place";
            widget->setGeometry(x, y, width, height);
            return "ok";
        }
        if (verb == "shot") {
            const QString path = QString::fromStdString(argument);
            if (path.isEmpty())
                return "error no path";
            QDir().mkpath(QFileInfo(path).absolutePath());
            return widget->grab().save(path, "PNG") ? "ok" : "error not written";
        }
        return "error unknown command " + verb;
    }

    // The control's name (in double quotes when it holds blanks) and what follows it.
    static std::pair<QString, std::string> splitName(const std::string& rest)
    {
        size_t end = 0;
        std::string name;
        if (!rest.empty() && rest[0] == '"') {
            const size_t close = rest.find('"', 1);
            name = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            end = close == std::string::npos ? rest.size() : close + 1;
        } else {
            end = std::min(rest.find(' '), rest.size());
            name = rest.substr(0, end);
        }
        std::string argument = end < rest.size() ? rest.substr(end + 1) : std::string();
        return {QString::fromStdString(name), argument};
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
