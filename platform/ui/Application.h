#pragma once

// The program's one QApplication, with what the form libraries' application object gave the
// programs: a title (the default caption of every box), a help file with F1, and the standard
// display of an exception: one that leaves an event handler is shown in an error box (caption
// the title, text its what()) and the program goes on; one that leaves run() is shown the same
// way and the program ends with 1.
//
// It never sets Qt's application display name: Qt may append that to window titles, and the
// programs' captions must stand as written.

#include <QApplication>
#include <QString>

#include <string>

#include "platform/base/Export.h"

namespace platform::ui {

class MessageService;

class QLPC_EXPORT Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The running Application, or null when the process's QApplication is not one (a library
    // loaded into another program) or there is none.
    static Application* instance();
    // A QApplication for a library loaded into another process: the existing one, else a new
    // one that lives until the process ends.
    static QApplication* ensure();
    // The QApplication a library loaded into another process shows its windows on, by
    // decideHost (Sheet.h): the host's own (used as it is, nothing of it changed), or one made
    // on the calling thread when the host has none and a display is set (argv {name}; the
    // host's C locale put back; kept to the process's end). Null with the reason when no window
    // can be shown.
    static QApplication* ensureForLibrary(const char* name, std::string* refusal);

    void setTitle(const std::string& title);
    std::string title() const;
    void setHelpFile(const std::string& path) { m_helpFile = path; }
    const std::string& helpFile() const { return m_helpFile; }

    // Where the standard exception display shows its box (default: a Qt message box).
    void setMessages(MessageService* messages) { m_messages = messages; }

    // The message loop, with the exception display around it.
    int run();

    // Shows an exception as the standard display does.
    void showException(const std::string& what);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::string m_helpFile;
    MessageService* m_messages = nullptr;
};

} // namespace platform::ui
