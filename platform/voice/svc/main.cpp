// pvxsvc: the program of the voice boards' service "PvxBoards". While it runs it holds the
// boards' lease on the driver service's voice host, so the voice boards are online; stopped (or
// gone), its connection ends and the boards go offline.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/ServiceSide.h"
#include "platform/voice/client/VoiceClient.h"

namespace {

using namespace platform::service;

constexpr const char* kServiceName = "PvxBoards";
constexpr uint32_t kWaitHintMs = 5'000;
constexpr int kDispatcherFailed = 2;
constexpr int kUsage = 1;

ServiceStatusHandle handle;
std::mutex lock;
std::condition_variable stopped;
bool stopRequested = false;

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
    report(ServiceState::StopPending, 0, kWaitHintMs);
    std::lock_guard guard(lock);
    stopRequested = true;
    stopped.notify_all();
}

platform::voice::Answer lease(bool take)
{
    platform::voice::Request request;
    request.op = platform::voice::Op::Lease;
    request.a = take ? 1 : 0;
    return platform::voice::VoiceClient::instance().call(request);
}

void serviceMain(const std::vector<std::string>& arguments)
{
    auto registered = registerServiceCtrlHandler(arguments.front(), handler);
    if (!registered)
        return;
    handle = *registered;
    report(ServiceState::StartPending, 0, kWaitHintMs);
    const auto taken = lease(true);
    if (taken.value < 0) {
        std::fprintf(stderr, "pvxsvc: the voice host refused the boards' lease (%u)\n", taken.error);
        report(ServiceState::Stopped, 0, 0, static_cast<uint32_t>(platform::base::ErrorCode::ServiceSpecificError),
               taken.error);
        return;
    }
    report(ServiceState::Running, accepts::Stop | accepts::Shutdown, 0);
    {
        std::unique_lock guard(lock);
        stopped.wait(guard, [] { return stopRequested; });
    }
    (void)lease(false);
    platform::voice::VoiceClient::instance().installTransport(nullptr);
    report(ServiceState::Stopped, 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage = "usage: pvxsvc   (the program of the service PvxBoards; started by the service manager)\n";
    if (argc > 1) {
        const std::string first = argv[1];
        const bool help = argc == 2 && (first == "--help" || first == "-h");
        std::fputs(usage.c_str(), help ? stdout : stderr);
        return help ? 0 : kUsage;
    }
    auto dispatched = startServiceCtrlDispatcher({{std::string(kServiceName), serviceMain}});
    if (!dispatched) {
        std::fprintf(stderr, "pvxsvc: not started as a service (%u)\n", static_cast<unsigned>(dispatched.error()));
        return kDispatcherFailed;
    }
    return 0;
}
