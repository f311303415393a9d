// qlpcsc: installs, removes, starts, stops and shows services.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/registry/Path.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/qlpcsc/CommandLine.h"

using namespace platform::service;
using platform::base::ErrorCode;

namespace {

// The exit codes of the process: main returns what execute returns, and scripts can tell success
// from failure by them.
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr const char* kDefaultRunDir = "/run/qlpc";
// The pause between two status queries while a start is pending.
constexpr auto kStartPoll = std::chrono::milliseconds(20);
// The least time a service gets between two signs of progress, so that a wait hint of 0 does not
// end the wait at once.
constexpr auto kMinStartHint = std::chrono::milliseconds(2000);
// The upper limit for the whole wait, which holds even if the service keeps advancing its
// checkpoint.
constexpr auto kMaxStartWait = std::chrono::seconds(300);

// Prints the system's text for the code and returns the failure exit code, so that callers can
// report and leave in one statement.
int failWith(ErrorCode code)
{
    fmt::print(stderr, "qlpcsc: {}\n", platform::base::systemMessage(code));
    return kFailed;
}

// Prints one field to a line, with the state as number and name, such as "STATE: 4 RUNNING". A
// processId of 0 means there is none to show and leaves out the PID line; the stop verb relies on
// that default.
void printStatus(const std::string& name, const ServiceStatus& status, uint32_t processId = 0)
{
    fmt::print("SERVICE_NAME: {}\n", name);
    fmt::print("STATE: {} {}\n", static_cast<uint32_t>(status.currentState), stateName(status.currentState));
    fmt::print("WIN32_EXIT_CODE: {}\n", status.win32ExitCode);
    fmt::print("SERVICE_EXIT_CODE: {}\n", status.serviceSpecificExitCode);
    fmt::print("CHECKPOINT: {}\n", status.checkPoint);
    fmt::print("WAIT_HINT: {}\n", status.waitHint);
    if (processId != 0)
        fmt::print("PID: {}\n", processId);
}

// Where a service's own output goes: $QLPC_RUNDIR/services/<NAME>.log.
std::string logPathOf(const std::string& name)
{
    const char* root = std::getenv("QLPC_RUNDIR");
    // An empty QLPC_RUNDIR counts as unset, so both cases lead to /run/qlpc. The name goes into
    // the path in the form foldName gives it, not as the user typed it.
    return std::string(root && *root ? root : kDefaultRunDir) + "/services/" + platform::registry::foldName(name) + ".log";
}

// A start is complete when the service leaves start pending. It is waited for as long as the
// service keeps reporting progress within its wait hint, and no longer than kMaxStartWait.
int waitForStart(const Service& service)
{
    using namespace std::chrono;
    // steady_clock does not jump when the system time is set, so the limits below measure real
    // waiting time.
    const auto begun = steady_clock::now();
    // The time of the last sign of progress; it moves forward when the checkpoint changes, while
    // begun stays fixed for the overall limit.
    auto progressed = begun;
    uint32_t checkPoint = 0;
    for (;;) {
        auto status = service.queryStatus();
        if (!status)
            return failWith(status.error());
        const auto now = steady_clock::now();
        // A service that has stopped by now counts as a failed start, even with exit code 0.
        if (status->currentState == ServiceState::Stopped) {
            const uint32_t code = status->win32ExitCode;
            fmt::print(stderr, "qlpcsc: the service {} stopped while it started", service.name());
            // With ServiceSpecificError the meaning lies in the service's own code, so that number
            // is printed: a loader that exited with 1 gives "(its exit code 1)". Other non-zero
            // codes have a system text.
            if (code == static_cast<uint32_t>(ErrorCode::ServiceSpecificError))
                fmt::print(stderr, " (its exit code {})", status->serviceSpecificExitCode);
            else if (code != 0)
                fmt::print(stderr, ": {}", platform::base::systemMessage(code));
            fmt::print(stderr, "\nSee its log {} and the event log (eventvwr --list).\n", logPathOf(service.name()));
            return kFailed;
        }
        // Stop pending during a start: the service has reported its stop and its process is
        // ending; the stop is what the start comes to.
        if (status->currentState != ServiceState::StartPending && status->currentState != ServiceState::StopPending)
            return kSucceeded;
        // Any change of the checkpoint counts as progress, not just a higher value. A service that
        // reports checkpoint 1 once and never changes it gets one wait hint from the poll that
        // first saw it.
        if (status->checkPoint != checkPoint) {
            checkPoint = status->checkPoint;
            progressed = now;
        }
        // The hint is read afresh in each round: 120000 ms allows two minutes without progress,
        // while 500 ms is raised to 2000 ms.
        const auto hint = std::max<milliseconds>(milliseconds(status->waitHint), kMinStartHint);
        if (now - progressed > hint || now - begun > kMaxStartWait) {
            fmt::print(stderr, "qlpcsc: the service {} is still starting; see its log {}\n", service.name(),
                       logPathOf(service.name()));
            // Running out of patience is no failure, as the service may still come up. The caller
            // then prints the status as it stands, which can be start pending.
            return kSucceeded;
        }
        std::this_thread::sleep_for(kStartPoll);
    }
}

// Carries out one parsed command and returns the exit code of the process. Create and list finish
// in the first switch, as they need no existing service; the other verbs open the named service
// and go through the second. Start and query share the status printout at the end.
int execute(const qlpcsc::Command& command)
{
    // List and query ask for no more than Connect, so looking at services does not need the rights
    // that changing them does.
    const bool changes = command.verb == qlpcsc::Verb::Create || command.verb == qlpcsc::Verb::Delete ||
                         command.verb == qlpcsc::Verb::Start || command.verb == qlpcsc::Verb::Stop;
    auto manager = ServiceManager::open(changes ? managerAccess::All : managerAccess::Connect);
    if (!manager)
        return failWith(manager.error());

    switch (command.verb) {
    case qlpcsc::Verb::Create: {
        ServiceConfig config;
        config.name = command.name;
        config.imagePath = command.imagePath;
        config.displayName = command.displayName;
        config.dependencies = command.dependencies;
        config.account = command.account;
        config.environment = command.environment;
        config.startType = command.startType;
        auto created = manager->createService(config);
        return created ? kSucceeded : failWith(created.error());
    }
    case qlpcsc::Verb::List: {
        auto services = manager->enumServices(StateFilter::All);
        if (!services)
            return failWith(services.error());
        // One line for a service, with tabs between name, state and display name; the display name
        // comes last.
        for (const EnumServiceStatus& entry : *services) {
            fmt::print("{}\t{} {}\t{}\n", entry.name, static_cast<uint32_t>(entry.status.currentState),
                       stateName(entry.status.currentState), entry.displayName);
        }
        return kSucceeded;
    }
    default:
        break;
    }

    // Query asks for the right to read the status and nothing else; delete, start and stop ask for
    // full access.
    const uint32_t access = command.verb == qlpcsc::Verb::Query ? serviceAccess::QueryStatus : serviceAccess::All;
    auto service = manager->openService(command.name, access);
    if (!service)
        return failWith(service.error());
    switch (command.verb) {
    case qlpcsc::Verb::Delete: {
        auto removed = service->remove();
        return removed ? kSucceeded : failWith(removed.error());
    }
    case qlpcsc::Verb::Start: {
        // An error here means that the start itself was refused, for instance because the service
        // already runs, so there is nothing to wait for.
        if (auto started = service->start(command.startArguments); !started)
            return failWith(started.error());
        if (const int waited = waitForStart(*service); waited != kSucceeded)
            return waited;
        // Leaves the switch to reach the query below, so a start ends by showing the state it led
        // to.
        break;
    }
    case qlpcsc::Verb::Stop: {
        auto stopped = service->control(Control::Stop);
        if (!stopped)
            return failWith(stopped.error());
        // Shows the status that came back with the stop request. It does not wait for the service
        // to end, so the state may still be stop pending.
        printStatus(service->name(), *stopped);
        return kSucceeded;
    }
    default:
        break;
    }
    // The extended query also gives the process id, which a plain status does not carry.
    auto status = service->queryStatusEx();
    if (!status)
        return failWith(status.error());
    printStatus(service->name(), status->status, status->processId);
    return kSucceeded;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Help that was asked for goes to standard output with exit code 0; the same text after a
    // wrong command line goes to standard error with exit code 1.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        fmt::print("{}", qlpcsc::usage());
        return 0;
    }
    auto command = qlpcsc::parseCommandLine(arguments);
    if (!command) {
        fmt::print(stderr, "{}", qlpcsc::usage());
        return kFailed;
    }
    return execute(*command);
}
