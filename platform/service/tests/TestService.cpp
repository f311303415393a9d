// A service program for the tests, told by its arguments how to behave:
//   --hold-start GATE    stays start pending until the file GATE exists
//   --hold-stop GATE     after a stop, stays stop pending until GATE exists
//   --ignore-stop GATE   ignores stop controls until GATE exists
//   --exit-when GATE     once running, stops on its own when GATE exists, with --exit-code N
//   --register-when GATE reaches its dispatcher only when GATE exists
//   --journal FILE       appends "main <arguments>" and "control <n>" lines to FILE
//   --journal-identity yes  also appends "identity <uid> <gid> home <HOME>" at the start
//   --starve yes         once running, uses up every descriptor it may open, then appends
//                        "starved" and stays so
//   --journal-env NAMES  also appends "env NAME=<value>" (or "env NAME unset") at the start for
//                        each NAME of the comma-separated NAMES,
//                        and "limit <soft limit on descriptors>"
// Gates are files the test creates, so that every step happens when the test wants it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/service/ServiceSide.h"

using namespace platform::service;

namespace {

constexpr auto kGatePoll = std::chrono::milliseconds(5);
constexpr uint32_t kWaitHintMs = 3'000;
constexpr int kDispatcherFailed = 3;

struct Options {
    std::string holdStart, holdStop, ignoreStop, exitWhen, registerWhen, journal, journalEnv;
    bool journalIdentity = false;
    bool starve = false;
    uint32_t exitCode = 0;
} options;

ServiceStatusHandle handle;
std::mutex statusLock;
ServiceStatus status;
std::atomic<bool> stopRequested{false};

bool exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

void waitFor(const std::string& gate)
{
    while (!gate.empty() && !exists(gate))
        std::this_thread::sleep_for(kGatePoll);
}

void journal(const std::string& line)
{
    if (options.journal.empty())
        return;
    if (FILE* file = std::fopen(options.journal.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void report(ServiceState state, uint32_t accepted, uint32_t win32Exit = 0, uint32_t specificExit = 0)
{
    std::lock_guard guard(statusLock);
    const bool pending = state == ServiceState::StartPending || state == ServiceState::StopPending;
    status.currentState = state;
    status.controlsAccepted = accepted;
    status.win32ExitCode = win32Exit;
    status.serviceSpecificExitCode = specificExit;
    status.checkPoint = pending ? status.checkPoint + 1 : 0;
    status.waitHint = pending ? kWaitHintMs : 0;
    (void)setServiceStatus(handle, status);
}

void handler(uint32_t control)
{
    journal("control " + std::to_string(control));
    if (control != static_cast<uint32_t>(Control::Stop))
        return;
    if (!options.ignoreStop.empty() && !exists(options.ignoreStop))
        return;
    report(ServiceState::StopPending, 0);
    stopRequested = true;
}

void serviceMain(const std::vector<std::string>& arguments)
{
    auto registered = registerServiceCtrlHandler(arguments.front(), handler);
    if (!registered)
        return;
    handle = *registered;
    std::string line = "main";
    for (const std::string& argument : arguments)
        line += " " + argument;
    journal(line);
    if (!options.journalEnv.empty()) {
        for (size_t begin = 0; begin <= options.journalEnv.size();) {
            const size_t comma = std::min(options.journalEnv.find(',', begin), options.journalEnv.size());
            const std::string name = options.journalEnv.substr(begin, comma - begin);
            const char* value = std::getenv(name.c_str());
            journal("env " + name + (value ? "=" + std::string(value) : " unset"));
            begin = comma + 1;
        }
        rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        journal("limit " + std::to_string(limit.rlim_cur));
    }
    if (options.journalIdentity)
        journal("identity " + std::to_string(::getuid()) + " " + std::to_string(::getgid()) + " home "
                + (std::getenv("HOME") ? std::getenv("HOME") : "unset"));
    report(ServiceState::StartPending, 0);
    waitFor(options.holdStart);
    report(ServiceState::Running, accepts::Stop);
    if (options.starve) {
        int last = -1;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            last = fd;
        // One descriptor back for the journal's line, then taken again.
        ::close(last);
        journal("starved");
        (void)::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    while (!stopRequested) {
        if (!options.exitWhen.empty() && exists(options.exitWhen)) {
            const uint32_t win32 = options.exitCode ? static_cast<uint32_t>(platform::base::ErrorCode::ServiceSpecificError) : 0;
            report(ServiceState::Stopped, 0, win32, options.exitCode);
            return;
        }
        std::this_thread::sleep_for(kGatePoll);
    }
    waitFor(options.holdStop);
    report(ServiceState::Stopped, 0);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--hold-start")
            options.holdStart = value;
        else if (option == "--hold-stop")
            options.holdStop = value;
        else if (option == "--ignore-stop")
            options.ignoreStop = value;
        else if (option == "--exit-when")
            options.exitWhen = value;
        else if (option == "--exit-code")
            options.exitCode = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--register-when")
            options.registerWhen = value;
        else if (option == "--journal")
            options.journal = value;
        else if (option == "--journal-env")
            options.journalEnv = value;
        else if (option == "--starve")
            options.starve = value == "yes";
        else if (option == "--journal-identity")
            options.journalIdentity = value == "yes";
    }
    waitFor(options.registerWhen);
    auto dispatched = startServiceCtrlDispatcher({{"TestService", serviceMain}});
    if (!dispatched) {
        std::fprintf(stderr, "dispatcher: %u\n", static_cast<unsigned>(dispatched.error()));
        return kDispatcherFailed;
    }
    return 0;
}
