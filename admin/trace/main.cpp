// qlmkdbg: the service engineer's trace monitor.

#include <QApplication>

#include "admin/trace/TraceMonitorDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

int main(int argc, char** argv)
{
    if (const auto exit = platform::ui::checkCommandLine(
            argc, argv, "usage: qlmkdbg\n  Shows and records the trace output of the system and sets the provider's trace masks."))
        return *exit;
    platform::ui::Application application(argc, argv);
    application.setTitle("PBX Trace Output Monitor");
    platform::ui::QtServices services;
    application.setMessages(&services.messages);
    admin::trace::RegistrySettingsStore store;
    admin::trace::DiskLogFileSystem files;
    admin::trace::MountedPlaces places;
    admin::LibraryKwxDevice device;
    admin::trace::LibraryNativeTraceApi api;
    admin::trace::TraceMonitorDialog::Parts parts{store, files, places, services.bundle(), [] { QApplication::beep(); }};
    parts.device = &device;
    parts.api = &api;
    parts.tapi = [] { return admin::trace::bindTapi32(); };
    admin::trace::TraceMonitorDialog dialog(parts);
    dialog.exec();
    return 0;
}
