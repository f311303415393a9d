// tapisrv: the telephony server. Loads the installed service providers (HKLM
// "Software\Telephony\Providers") and serves telephony clients on $QLPC_RUNDIR/tapisrv.sock until
// the service is stopped; run as the service "tapisrv" or by hand in the foreground.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/ServiceSide.h"
#include "platform/tapi/host/Host.h"
#include "platform/tapi/server/Server.h"

namespace {

using namespace platform::service;

constexpr const char* kServiceName = "tapisrv";
constexpr uint32_t kStartWaitHintMs = 60'000;
constexpr uint32_t kStopWaitHintMs = 10'000;
constexpr int kDispatcherFailed = 2;

ServiceStatusHandle g_handle;
std::mutex g_lock;
std::condition_variable g_stopped;
bool g_stopRequested = false;

void report(ServiceState state, uint32_t accepted, uint32_t waitHint, uint32_t win32Exit = 0)
{
    ServiceStatus status;
    status.currentState = state;
    status.controlsAccepted = accepted;
    status.waitHint = waitHint;
    status.checkPoint = waitHint ? 1 : 0;
    status.win32ExitCode = win32Exit;
    (void)setServiceStatus(g_handle, status);
}

void handler(uint32_t control)
{
    if (control != static_cast<uint32_t>(Control::Stop) && control != static_cast<uint32_t>(Control::Shutdown))
        return;
    report(ServiceState::StopPending, 0, kStopWaitHintMs);
    std::lock_guard guard(g_lock);
    g_stopRequested = true;
    g_stopped.notify_all();
}

void serviceMain(const std::vector<std::string>& arguments)
{
    auto registered = registerServiceCtrlHandler(arguments.front(), handler);
    if (!registered)
        return;
    g_handle = *registered;
    report(ServiceState::StartPending, 0, kStartWaitHintMs);
    auto host = platform::tapi::Host::start();
    platform::tapi::ServerOptions options;
    options.group = platform::tapi::configuredSocketGroup();
    platform::tapi::Server server(host, options);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "tapisrv: cannot listen under the run root\n");
        host->stop();
        report(ServiceState::Stopped, 0, 0, static_cast<uint32_t>(started.error()));
        return;
    }
    report(ServiceState::Running, accepts::Stop | accepts::Shutdown, 0);
    {
        std::unique_lock lock(g_lock);
        g_stopped.wait(lock, [] { return g_stopRequested; });
    }
    server.stop();
    host->stop();
    report(ServiceState::Stopped, 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The server takes no arguments; its settings are in the registry.
    if (argc > 1) {
        const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
        std::fprintf(help ? stdout : stderr,
                     "usage: tapisrv\n"
                     "The telephony server: run as the service \"tapisrv\" (or by hand), it loads the providers of\n"
                     "HKLM \"Software\\Telephony\\Providers\" and serves clients on $QLPC_RUNDIR/tapisrv.sock.\n");
        return help && argc == 2 ? 0 : 2;
    }
    const auto status = startServiceCtrlDispatcher({{kServiceName, serviceMain}});
    if (!status) {
        std::fprintf(stderr, "tapisrv: the service dispatcher could not start\n");
        return kDispatcherFailed;
    }
    return 0;
}
