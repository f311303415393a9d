// KWXConfig: the administrator's program for the boards of this machine, their voice-bus
// settings, their order and their channel numbers.

#include "admin/config/AllForm.h"

#include "platform/base/Error.h"
#include "platform/pipe/SingleInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

namespace {

constexpr int kExitAlreadyRunning = 1;
constexpr const char* kInstanceName = "DualStartPrevent";
constexpr const char* kAlreadyRunning =
    "An instance of the configuration program is already running.  You cannot start another.";
constexpr const char* kAlreadyRunningCaption = "Error ";

} // namespace

int main(int argc, char** argv)
{
    if (const auto exit = platform::ui::checkCommandLine(
            argc, argv,
            "usage: KWXConfig\n  Configures the boards, their voice-bus settings, order and channel numbers."))
        return *exit;
    platform::ui::Application application(argc, argv);
    application.setTitle(admin::config::ConfigManager::kTitle);
    application.setHelpFile(admin::config::ConfigManager::kHelpFileName);
    platform::ui::QtServices services;
    application.setMessages(&services.messages);

    // One copy per user; held until the process ends.
    auto instance = platform::pipe::SingleInstance::acquire(kInstanceName);
    if (!instance.ok() && instance.error() == platform::base::ErrorCode::AlreadyExists) {
        (void)services.messages.show(nullptr, kAlreadyRunning, kAlreadyRunningCaption, platform::ui::Icon::Error,
                                     platform::ui::Buttons::Ok);
        return kExitAlreadyRunning;
    }

    admin::LibraryKwxDevice device;
    admin::config::AllForm window(device, services.bundle());
    window.show();
    return application.run();
}
