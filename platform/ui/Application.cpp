#include "platform/ui/Application.h"

#include <QMessageBox>

#include <exception>

#include "platform/ui/Services.h"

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
