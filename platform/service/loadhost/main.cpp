// qlpcloadsvc: the program of the board-load service "qlpcload".

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/eventlog/EventSource.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceSide.h"
#include "platform/service/loadhost/LoadHost.h"

namespace {

using namespace platform::service;
using namespace platform::service::loadhost;

// Loading every board can take a while: the manager is told to wait this long between reports.
constexpr uint32_t kLoadWaitHintMs = 120'000;
constexpr uint32_t kStopWaitHintMs = 1'000;
// How often the driver service the boards depend on is looked at while the boards are loaded.
constexpr std::chrono::milliseconds kDependencyWatch{250};
constexpr int kDispatcherFailed = 2;
constexpr const char* kUsage =
    "usage: qlpcloadsvc [--loader PATH] [qlpcload options]\n"
    "The program of the board-load service qlpcload: started by the service manager (qlpcsc start\n"
    "qlpcload), it runs the loader (--loader, default qlpcload beside it) with the options and\n"
    "reads running once every board is loaded.\n";

HostOptions options;
ServiceStatusHandle handle;
std::mutex lock;
std::condition_variable stopped;
bool stopRequested = false;
// The loader's exit code when it failed: the host's own exit says so too (run from a console,
// a wrong option must not read as a success).
int loaderFailure = 0;

void report(ServiceState state, uint32_t accepted, uint32_t waitHint, uint32_t win32Exit = 0, uint32_t specificExit = 0)
{
    ServiceStatus status;
    status.currentState = state;
    status.controlsAccepted = accepted;
    status.waitHint = waitHint;
    status.checkPoint = waitHint ? 1 : 0;
    status.win32ExitCode = win32Exit;
    status.serviceSpecificExitCode = specificExit;
    (void)setServiceStatus(handle, status);
}

void handler(uint32_t control)
{
    if (control != static_cast<uint32_t>(Control::Stop) && control != static_cast<uint32_t>(Control::Shutdown))
        return;
    report(ServiceState::StopPending, 0, kStopWaitHintMs);
    std::lock_guard guard(lock);
    stopRequested = true;
    stopped.notify_all();
}

void reportFailure(int code)
{
    installManagerCatalogue();
    auto source = platform::eventlog::EventSource::open(kManagerSource);
    if (!source)
        return;
    platform::eventlog::EventReport event;
    event.type = platform::eventlog::EventType::Error;
    event.eventId = kServiceEndedWithError;
    event.strings = {std::string(kServiceName), std::to_string(code)};
    (void)source->report(event);
}

// Whether every service the board-load service depends on (the driver service) runs. A service
// that cannot be read counts as not running.
bool dependenciesRun(const std::vector<std::string>& dependencies)
{
    if (dependencies.empty())
        return true;
    auto manager = ServiceManager::open(managerAccess::Connect);
    if (!manager)
        return false;
    for (const std::string& name : dependencies) {
        auto service = manager->openService(name, serviceAccess::QueryStatus);
        if (!service)
            return false;
        auto status = service->queryStatus();
        if (!status || status->currentState != ServiceState::Running)
            return false;
    }
    return true;
}

std::vector<std::string> ownDependencies()
{
    auto manager = ServiceManager::open(managerAccess::Connect);
    if (!manager)
        return {};
    auto service = manager->openService(std::string(kServiceName), serviceAccess::QueryConfig);
    if (!service)
        return {};
    auto config = service->queryConfig();
    return config ? config->dependencies : std::vector<std::string>{};
}

// Waits for a stop request at most `period`; true when one came.
bool stopWithin(std::chrono::milliseconds period)
{
    std::unique_lock guard(lock);
    return stopped.wait_for(guard, period, [] { return stopRequested; });
}

void serviceMain(const std::vector<std::string>& arguments)
{
    auto registered = registerServiceCtrlHandler(arguments.front(), handler);
    if (!registered)
        return;
    handle = *registered;
    report(ServiceState::StartPending, 0, kLoadWaitHintMs);

    std::vector<std::string> loaderArguments = options.arguments;
    loaderArguments.insert(loaderArguments.end(), arguments.begin() + 1, arguments.end());
    const std::vector<std::string> dependencies = ownDependencies();
    for (;;) {
        const int code = runLoader(options.loader, loaderArguments);
        if (code != 0) {
            loaderFailure = code;
            reportFailure(code);
            report(ServiceState::Stopped, 0, 0,
                   static_cast<uint32_t>(platform::base::ErrorCode::ServiceSpecificError), static_cast<uint32_t>(code));
            return;
        }
        report(ServiceState::Running, accepts::Stop | accepts::Shutdown, 0);
        // The boards stay loaded only as long as the driver service that serves them runs. When
        // it ends without stopping (it cannot be stopped while this service runs), its boards
        // come back unloaded with it: this service waits for it and loads them again.
        while (!stopWithin(kDependencyWatch)) {
            if (!dependenciesRun(dependencies))
                break;
        }
        if (stopWithin(std::chrono::milliseconds(0)))
            break;
        report(ServiceState::StartPending, accepts::Stop | accepts::Shutdown, kLoadWaitHintMs);
        bool back = false;
        while (!back && !stopWithin(kDependencyWatch))
            back = dependenciesRun(dependencies);
        if (!back)
            break;
    }
    report(ServiceState::Stopped, 0, 0);
}

std::string selfPath(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return std::string(buffer, static_cast<size_t>(n));
    return argv0 ? argv0 : "";
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("%s", kUsage);
        return 0;
    }
    options = parseHostOptions(arguments, selfPath(argc > 0 ? argv[0] : nullptr));
    auto dispatched = startServiceCtrlDispatcher({{std::string(kServiceName), serviceMain}});
    if (!dispatched) {
        std::fprintf(stderr, "qlpcloadsvc: not started as a service: %s\n%s",
                     platform::base::systemMessage(dispatched.error()).c_str(), kUsage);
        return kDispatcherFailed;
    }
    return loaderFailure != 0 ? 1 : 0;
}
