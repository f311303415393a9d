// pvxbusstart: the voice software's bus start-up. Runs every program of the bus configuration
// with its range of time slots and reports what each one answered.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/eventlog/EventSource.h"
#include "platform/service/ServiceSide.h"
#include "platform/voice/busstart/BusStart.h"

namespace {

constexpr int kExitSuccess = 0;
// Also returned when the bus was started but a line was skipped or a program gave a nonzero exit
// code.
constexpr int kExitFailure = 1;

constexpr int kExitUsage = 2;
constexpr const char* kUsage =
    "usage: pvxbusstart [--service]\n"
    "Starts the voice bus: runs every program of the bus configuration (sctscfg in the CVCFGPATH\n"
    "folder of the system environment) with its range of time slots, and prints each one's result.\n"
    "With --service it is the program of the service PvxBus: the results go to the event log.\n";

constexpr const char* kServiceName = "PvxBus";
// Two minutes, announced while the programs run one after another before the service reports that
// it is running.
constexpr uint32_t kStartWaitHintMs = 120'000;
constexpr uint32_t kEventProgram = 1;    // a program of the configuration ran: name, slots, exit, result
constexpr uint32_t kEventNoConfig = 2;   // no settings or configuration: what is missing
constexpr uint32_t kEventBadLine = 3;    // a line of the configuration was skipped

using namespace platform::service;

ServiceStatusHandle g_handle;
// Guards g_stopRequested, which the control handler sets and serviceMain waits on.
std::mutex g_lock;
std::condition_variable g_stopped;
bool g_stopRequested = false;

// The check point is 1 exactly when a wait hint is given, so a pending state carries both and the
// running and stopped states carry zeros.
void report(ServiceState state, uint32_t accepted, uint32_t waitHint)
{
    ServiceStatus status;
    status.currentState = state;
    status.controlsAccepted = accepted;
    status.waitHint = waitHint;
    status.checkPoint = waitHint ? 1 : 0;
    (void)setServiceStatus(g_handle, status);
}

// The texts of the service's entries, installed when it starts, so the event log's reader
// shows them.
void installCatalogue()
{
    (void)platform::eventlog::installSource(
        kServiceName, platform::eventlog::MessageCatalogue::fromTable({
                          {kEventProgram, "%1: slots %2, exit %3: %4\r\n"},
                          {kEventNoConfig, "The voice bus was not started: %1 is missing.\r\n"},
                          {kEventBadLine, "Line %1 of the bus configuration is not understood; it was skipped.\r\n"},
                      }));
}

// The source is opened anew for each entry. If that fails the entry is dropped, so a log that
// cannot be opened does not stop the service.
void logEvent(platform::eventlog::EventType type, uint32_t id, std::vector<std::string> strings)
{
    auto source = platform::eventlog::EventSource::open(kServiceName);
    if (!source)
        return;
    platform::eventlog::EventReport event;
    event.type = type;
    event.eventId = id;
    event.strings = std::move(strings);
    (void)source->report(event);
}

// The bus configuration runs once at the start; the service then stays running, as the voice
// software's bus service does, until it is stopped.
void serviceMain(const std::vector<std::string>& arguments)
{
    using namespace platform::voice;
    using platform::eventlog::EventType;
    // Takes the service name from the first argument, so the list must not be empty. The handler
    // only sets a flag and wakes serviceMain, which does the actual stopping; controls other than
    // stop and shutdown are ignored.
    auto registered = registerServiceCtrlHandler(arguments.front(), [](uint32_t control) {
        if (control != static_cast<uint32_t>(Control::Stop) && control != static_cast<uint32_t>(Control::Shutdown))
            return;
        std::lock_guard guard(g_lock);
        g_stopRequested = true;
        g_stopped.notify_all();
    });
    if (!registered)
        return;
    // Must be set before the first report, which sends the status through this handle.
    g_handle = *registered;
    // No controls are accepted while the programs are running; stop and shutdown are offered from
    // the running state on.
    report(ServiceState::StartPending, 0, kStartWaitHintMs);
    installCatalogue();
    auto settings = readBusStartSettings();
    if (!settings) {
        logEvent(EventType::Error, kEventNoConfig, {"CVCFGPATH and PXNSDKDIR"});
    } else if (auto outcome = startBus(*settings); !outcome) {
        logEvent(EventType::Error, kEventNoConfig, {settings->configFolder + "/sctscfg"});
    } else {
        for (size_t line : outcome->badLines)
            logEvent(EventType::Warning, kEventBadLine, {std::to_string(line)});
        for (const ProgramResult& program : outcome->programs) {
            // The last slot is inclusive: first slot 4 with 3 slots gives 6. With no slots the
            // first slot is repeated, because subtracting 1 would give the number before it, or
            // wrap round at 0.
            const uint32_t last = program.line.slots ? program.firstSlot + program.line.slots - 1 : program.firstSlot;
            logEvent(program.exitCode == 0 ? EventType::Information : EventType::Error, kEventProgram,
                     {program.line.program, std::to_string(program.firstSlot) + "-" + std::to_string(last),
                      std::to_string(program.exitCode), program.resultLine});
        }
    }
    // Reached after a failed start too: missing settings or configuration are written to the event
    // log, and the service still runs until it is stopped.
    report(ServiceState::Running, accepts::Stop | accepts::Shutdown, 0);
    std::unique_lock guard(g_lock);
    // The flag is tested under the lock before sleeping, so a stop that arrived earlier ends the
    // wait at once, and a spurious wake-up does not end it.
    g_stopped.wait(guard, [] { return g_stopRequested; });
    report(ServiceState::Stopped, 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace platform::voice;
    // Only this exact single argument selects the service; with anything added, the call falls
    // through to the usage text.
    if (argc == 2 && std::string_view(argv[1]) == "--service") {
        auto dispatched = startServiceCtrlDispatcher({{std::string(kServiceName), serviceMain}});
        if (!dispatched) {
            std::fprintf(stderr, "pvxbusstart: not started as a service (%u)\n", static_cast<unsigned>(dispatched.error()));
            return kExitFailure;
        }
        return kExitSuccess;
    }
    if (argc > 1) {
        const std::string_view first = argv[1];
        // Help counts only as the sole argument. It goes to stdout with exit code 0, while other
        // arguments put the usage on stderr and give 2.
        const bool help = argc == 2 && (first == "--help" || first == "-h");
        if (!help)
            std::fprintf(stderr, "pvxbusstart: takes no arguments\n");
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? kExitSuccess : kExitUsage;
    }
    auto settings = readBusStartSettings();
    if (!settings) {
        std::fprintf(stderr, "pvxbusstart: CVCFGPATH and PXNSDKDIR must both be set in the system environment.\n");
        return kExitFailure;
    }
    auto outcome = startBus(*settings);
    if (!outcome) {
        std::fprintf(stderr, "pvxbusstart: no bus configuration %s/sctscfg.\n", settings->configFolder.c_str());
        return kExitFailure;
    }
    // Starts as success and can only turn to failure. Skipped lines and failed programs are all
    // printed first, so one problem does not hide the next.
    int code = kExitSuccess;
    for (size_t line : outcome->badLines) {
        std::printf("sctscfg line %zu: not understood, skipped\n", line);
        code = kExitFailure;
    }
    for (const ProgramResult& program : outcome->programs) {
        // Same inclusive range as in the event log: 3 slots from slot 4 print as 4-6.
        const uint32_t last = program.line.slots ? program.firstSlot + program.line.slots - 1 : program.firstSlot;
        std::printf("%s: slots %u-%u, exit %d: %s\n", program.line.program.c_str(), program.firstSlot, last,
                    program.exitCode, program.resultLine.empty() ? "(no result)" : program.resultLine.c_str());
        if (program.exitCode != 0)
            code = kExitFailure;
    }
    // Printed even when some programs failed, and the total includes their slots; the exit code
    // tells a caller whether all went well.
    std::printf("Voice bus started: %u time slots.\n", outcome->totalSlots);
    return code;
}
