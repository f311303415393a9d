#include "samples/common/DialogProgram.h"

#include <QDialog>
#include <QIcon>

#include <exception>

#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

namespace samples {

SampleDialog::SampleDialog(const QString& caption, ShellSettings settings, QWidget* parent)
    : DialogShell(caption, parent), m_settings(std::move(settings))
{
    setProgramIcon(QIcon(QString::fromStdString(m_settings.programIcon)));
    // An empty entry text leaves the window menu as it is.
    if (!m_settings.aboutEntry.empty())
        addSystemMenuEntry(kAboutCommand, QString::fromStdString(m_settings.aboutEntry));
}

void SampleDialog::systemCommand(int commandId)
{
    if ((commandId & kCommandMask) == kAboutCommand && !m_settings.aboutEntry.empty())
        showAbout();
}

void SampleDialog::showAbout()
{
    platform::ui::AboutBox box(QString::fromStdString(m_settings.aboutCaption),
                               QIcon(QString::fromStdString(m_settings.aboutIcon)),
                               {QString::fromStdString(m_settings.versionLine), QString::fromUtf8(kRightsNotice)},
                               this);
    box.exec();
}

int runDialogProgram(int argc, char** argv, const ShellSettings& settings, const DialogFactory& makeDialog,
                     const std::function<void(QDialog&)>& afterClose)
{
    if (const auto exit = platform::ui::checkCommandLine(argc, argv, settings.usage))
        return *exit;
    platform::ui::Application application(argc, argv);
    application.setTitle(settings.title);
    platform::ui::QtServices services;
    application.setMessages(&services.messages);
    try {
        std::unique_ptr<QDialog> dialog = makeDialog(services.bundle());
        dialog->exec();
        if (afterClose)
            afterClose(*dialog);
    } catch (const std::exception& error) {
        application.showException(error.what());
        return 1;
    }
    return 0;
}

} // namespace samples
