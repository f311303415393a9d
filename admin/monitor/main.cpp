// Tramont: the live port status of every port of every board.

#include "admin/monitor/MainForm.h"

#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

int main(int argc, char** argv)
{
    if (const auto exit = platform::ui::checkCommandLine(
            argc, argv, "usage: Tramont\n  Shows, live, the port status of every port of every board."))
        return *exit;
    platform::ui::Application application(argc, argv);
    application.setTitle("KWX/KWMR Carrier Monitor");
    platform::ui::QtServices services;
    application.setMessages(&services.messages);
    // Declared before the window so that it is destroyed after it: the window's destructor still
    // waits for workers that may be inside a call on this device. A command line that
    // checkCommandLine answers itself never gets this far.
    admin::LibraryKwxDevice device;
    admin::monitor::MainForm window(device, services.bundle());
    window.show();
    return application.run();
}
