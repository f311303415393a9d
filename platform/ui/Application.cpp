#include "platform/ui/Application.h"

#include <QMessageBox>

#include <QThread>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"

namespace platform::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

QApplication* Application::ensure()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    static int argc = 1;
    static char name[] = "qlpc";
    static char* argv[] = {name, nullptr};
    static QApplication* made = new QApplication(argc, argv);
    return made;
}

namespace {

bool displaySet()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

QApplication* Application::ensureForLibrary(const char* name, std::string* refusal)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    QCoreApplication* existing = QCoreApplication::instance();
    HostInstance kind = HostInstance::None;
    if (qobject_cast<QApplication*>(existing))
        kind = HostInstance::Widgets;
    else if (qobject_cast<QGuiApplication*>(existing))
        kind = HostInstance::Gui;
    else if (existing)
        kind = HostInstance::Core;
    const bool sameThread = existing && existing->thread() == QThread::currentThread();
    const HostDecision decision = decideHost(kind, sameThread, displaySet());
    switch (decision.action) {
    case HostDecision::Action::Use: return static_cast<QApplication*>(existing);
    case HostDecision::Action::Refuse:
        if (refusal)
            *refusal = decision.reason;
        return nullptr;
    case HostDecision::Action::Make: break;
    }
    static int argc = 1;
    static std::string program;
    static char* argv[2] = {nullptr, nullptr};
    program = name;
    argv[0] = program.data();
    // Qt's constructor sets the C locale from the environment; the host keeps its own.
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string saved = current ? current : "C";
    auto* made = new QApplication(argc, argv);
    std::setlocale(LC_ALL, saved.c_str());
    return made;
}

void Application::setTitle(const std::string& title)
{
    setApplicationTitle(title);
}

std::string Application::title() const
{
    return applicationTitle();
}

void Application::showException(const std::string& what)
{
    if (m_messages) {
        m_messages->show(nullptr, what, title(), Icon::Error, Buttons::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title()), QString::fromStdString(what),
                    QMessageBox::Ok, activeWindow());
    box.exec();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(error.what());
    } catch (...) {
        showException("Unknown exception.");
    }
    return false;
}

int Application::run()
{
    try {
        return exec();
    } catch (const std::exception& error) {
        showException(error.what());
    } catch (...) {
        showException("Unknown exception.");
    }
    return 1;
}

} // namespace platform::ui
