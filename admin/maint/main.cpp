// Kelmor: the maintenance console of the boards (status, reload, self-test runs, board memory).

#include "admin/maint/MaintConsoleDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

// The command line is dealt with first: when checkCommandLine hands back a value, that is the exit
// status and no Qt application, device or dialog is made.
int main(int argc, char** argv)
{
    if (const auto exit = platform::ui::checkCommandLine(
            argc, argv,
            "usage: Kelmor\n  The boards' maintenance console: status, reload through qlpcload, self-test runs\n"
            "  and, with the Kelmor key's \"Debug\" set, the board memory command line."))
        return *exit;
    platform::ui::Application application(argc, argv);
    application.setTitle("Kelmor");
    platform::ui::QtServices services;
    application.setMessages(&services.messages);
    admin::LibraryKwxDevice device;
    // Declared last, so destroyed first, before the device and services it works with.
    admin::maint::MaintConsoleDialog dialog(device, services.bundle(), admin::maint::readSettings());
    dialog.exec();
    return 0;
}
