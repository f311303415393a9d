/*
 * Runs the driver as a service process. After the arguments are parsed, the dispatcher calls the
 * service's main, which builds the simulated machine, loads the driver in the chosen model and
 * starts the device, control and voice servers. It then sleeps until the control handler sets the
 * stop flag, and takes everything down with the sockets first and the driver last. The handler and
 * main share that flag and the last reported status under one lock. Each early end after
 * registration must report Stopped, since that is what tells the service manager and removes the
 * run mark.
 */
#include "driver/service/DaemonMain.h"

#include <grp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "driver/nt/Tovex.h"
#include "driver/nt/TovexMessages.h"
#include "driver/service/ServiceVerbs.h"
#include "driver/wdm/TovexPnp.h"
#include "platform/base/Administrator.h"
#include "platform/base/ByteWriter.h"
#include "platform/eventlog/EventSource.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Parameters.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/host/DeviceHost.h"
#include "platform/registry/Key.h"
#include "platform/service/ServiceSide.h"
#include "sim/control/ControlServer.h"
#include "sim/control/Machine.h"
#include "sim/control/SimulatorFile.h"
#include "sim/voicebus/VoiceServer.h"

namespace platform::kernel::host::daemon {

namespace {

using service::ServiceState;

constexpr int kExitDispatcherFailed = 3;
constexpr int kExitUsage = 2;
// Sent with the pending states only; the other states report a hint of 0.
constexpr uint32_t kWaitHintMs = 5000;
constexpr const char* kParametersKey = "\\Parameters";

// The texts of the service's own messages and of the driver's, installed as one catalogue of
// the service's source (the driver's model decides only whether the driver posts any).
void installMessages()
{
    auto entries = driver::nt::messageTable().entries();
    // These texts are added after the driver's table was built, so they carry their own CR LF.
    entries.push_back({messages::QLPC_SIMULATOR_FILE, "The simulator file %1 was not read: %2.\r\n"});
    entries.push_back({messages::QLPC_UNCLEAN_END,
                       "The driver service did not end cleanly when it last ran (process %1); its boards were "
                       "started afresh.\r\n"});
    (void)eventlog::installSource(kServiceName, eventlog::MessageCatalogue::fromTable(entries));
}

// Posts one event, with `strings` filling %1, %2 and so on in order. If the source cannot be
// opened the event is dropped, so a missing log does not stop the service.
void postEvent(eventlog::EventType type, uint32_t id, std::vector<std::string> strings)
{
    auto source = eventlog::EventSource::open(kServiceName);
    if (!source)
        return;
    eventlog::EventReport event;
    event.type = type;
    event.eventId = id;
    event.strings = std::move(strings);
    (void)source->report(event);
}

// The mark of a run in progress: written at the start, removed at a clean stop. A mark found at
// the start is a run that ended without stopping (a crash, a kill).
std::string runMarkPath()
{
    // An empty QLPC_RUNDIR counts as unset. With /tmp/run the mark is /tmp/run/qlpc.running,
    // without it /run/qlpc/qlpc.running.
    const char* root = std::getenv("QLPC_RUNDIR");
    return std::string(root && *root ? root : "/run/qlpc") + "/" + kServiceName + ".running";
}

// Reads the old mark before writing the new one, since the second open truncates the file and
// would lose the earlier process id.
void checkPreviousRun()
{
    const std::string path = runMarkPath();
    std::string previous;
    if (std::FILE* mark = std::fopen(path.c_str(), "re")) {
        char text[32] = {};
        // One byte is left for the terminator. A mark holding "1234\n" is trimmed to "1234"; an
        // empty one is reported as "?".
        const size_t got = std::fread(text, 1, sizeof text - 1, mark);
        std::fclose(mark);
        previous.assign(text, got);
        while (!previous.empty() && (previous.back() == '\n' || previous.back() == ' '))
            previous.pop_back();
        postEvent(eventlog::EventType::Warning, messages::QLPC_UNCLEAN_END, {previous.empty() ? "?" : previous});
    }
    if (std::FILE* mark = std::fopen(path.c_str(), "we")) {
        std::fprintf(mark, "%d\n", static_cast<int>(::getpid()));
        std::fclose(mark);
    }
}

// The result is ignored because the mark may already be gone.
void clearRunMark() { (void)::unlink(runMarkPath().c_str()); }

// Looks up the group named by a value under the service's Parameters key. A missing key, a missing
// or empty value and an unknown name all give no group, so a misspelt name acts as unset; only
// that case is printed.
std::optional<gid_t> groupParameter(const char* name)
{
    auto key = registry::Key::open(registry::Hive::LocalMachine,
                                   machineKeyPath(kDriverRegistryPath) + kParametersKey, registry::Access::Read);
    if (!key)
        return std::nullopt;
    auto value = key->readString(name);
    if (!value || value->empty())
        return std::nullopt;
    if (const group* entry = getgrnam(value->c_str()))
        return entry->gr_gid;
    std::fprintf(stderr, "qlpc: no group '%s' (Parameters %s)\n", value->c_str(), name);
    return std::nullopt;
}

// One run of the service: the state the control handler and the service's main share.
class Service {
public:
    Service(DriverModel model, DaemonOptions options) : m_model(model), m_options(std::move(options)) {}

    void main(const std::vector<std::string>& arguments);

private:
    void handler(uint32_t control);
    void report(ServiceState state, uint32_t win32 = 0, uint32_t specific = 0);
    void waitForStop();

    DriverModel m_model;
    DaemonOptions m_options;
    // Set once in main before the first report; report() needs it to reach the service manager.
    service::ServiceStatusHandle m_handle;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    // Guarded by m_lock and never cleared, so a stop that arrives before main begins to wait is
    // still seen.
    bool m_stopRequested = false;
    service::ServiceStatus m_status;
};

// Tells the service manager the new state. The run mark goes before Stopped is sent, so a restart
// straight after it does not find a mark. The check point rises with each pending report and falls
// to 0 otherwise: StartPending gives 1, Running 0, StopPending 1, Stopped 0.
void Service::report(ServiceState state, uint32_t win32, uint32_t specific)
{
    // Every way the service stops on its own account is a clean end.
    if (state == ServiceState::Stopped)
        clearRunMark();
    std::lock_guard lock(m_lock);
    const bool pending = state == ServiceState::StartPending || state == ServiceState::StopPending;
    m_status.currentState = state;
    // Stop and shutdown are accepted only while running; in the pending states main is not yet, or
    // no longer, waiting for them.
    m_status.controlsAccepted = state == ServiceState::Running ? service::accepts::Stop | service::accepts::Shutdown : 0;
    m_status.win32ExitCode = win32;
    m_status.serviceSpecificExitCode = specific;
    m_status.checkPoint = pending ? m_status.checkPoint + 1 : 0;
    m_status.waitHint = pending ? kWaitHintMs : 0;
    (void)service::setServiceStatus(m_handle, m_status);
}

// Only sets the flag and wakes main, which does the whole teardown on its own thread of control.
void Service::handler(uint32_t control)
{
    if (control != static_cast<uint32_t>(service::Control::Stop)
        && control != static_cast<uint32_t>(service::Control::Shutdown)) {
        // Interrogate: the last status stands.
        return;
    }
    {
        // The flag changes under the lock, so the wake-up cannot fall between main's check of it
        // and its going to sleep.
        std::lock_guard lock(m_lock);
        m_stopRequested = true;
    }
    m_stopped.notify_all();
}

void Service::waitForStop()
{
    std::unique_lock lock(m_lock);
    m_stopped.wait(lock, [this] { return m_stopRequested; });
}

void Service::main(const std::vector<std::string>& arguments)
{
    // The first argument is the service's name, so the list must not be empty. If registration
    // fails there is no handle to report through, and main just returns.
    auto registered = service::registerServiceCtrlHandler(arguments.front(), [this](uint32_t c) { handler(c); });
    if (!registered)
        return;
    m_handle = *registered;
    report(ServiceState::StartPending);

    // Installed first, because the check of the previous run may already post one of these
    // messages.
    installMessages();
    checkPreviousRun();
    const std::string path =
        m_options.simulatorFile.empty() ? sim::control::defaultSimulatorFilePath() : m_options.simulatorFile;
    sim::control::SimulatorFile file;
    sim::control::SimulatorFileError fault;
    // A missing file is no error: main goes on with the default-made `file`. Other failures end
    // the service with the loader's error code.
    if (auto loaded = sim::control::loadSimulatorFile(path, &fault)) {
        file = std::move(*loaded);
    } else if (loaded.error() != base::ErrorCode::FileNotFound) {
        // Said where the person looks: the service's log (our standard error) and the event log.
        const std::string what = fault.text();
        std::fprintf(stderr, "qlpc: the simulator file %s was not read: %s\n", path.c_str(), what.c_str());
        std::fflush(stderr);
        postEvent(eventlog::EventType::Error, messages::QLPC_SIMULATOR_FILE, {path, what});
        report(ServiceState::Stopped, static_cast<uint32_t>(loaded.error()));
        return;
    }

    // Declared before the driver objects and servers, which use its bus and voice host, so that it
    // is destroyed after them.
    sim::control::Machine machine(sim::board::RunMode::FreeRunning);
    if (auto added = machine.addBoards(file); !added) {
        report(ServiceState::Stopped, static_cast<uint32_t>(added.error()));
        return;
    }

    const std::optional<gid_t> adminGroup = groupParameter("AdminGroup");
    const std::optional<gid_t> deviceGroup = groupParameter("DeviceGroup");
    // The group is captured by value, so copies of this rule held by the devices and the host do
    // not depend on a local of main.
    const auto privileged = [adminGroup](const Requestor& peer) { return mayChangeBoard(peer, adminGroup); };

    IoManager& io = IoManager::instance();
    DriverObject* driver = nullptr;
    // Just one of these two is made, according to the model; later steps test `pnpDriver` and
    // `pnp` to tell which. It must outlive the unload, as the driver's entry refers back to it.
    std::unique_ptr<driver::nt::Tovex> scan;
    std::unique_ptr<driver::wdm::TovexPnp> pnpDriver;
    std::unique_ptr<PnpManager> pnp;
    NtStatus status = STATUS_SUCCESS;
    if (m_model == DriverModel::PciScan) {
        scan = std::make_unique<driver::nt::Tovex>(machine.bus());
        // Set before the load, because the scan creates its devices during loadDriver.
        scan->setPrivilegePredicate(privileged);
        status = io.loadDriver(kServiceName, kDriverRegistryPath, scan->entry(), &driver);
    } else {
        pnpDriver = std::make_unique<driver::wdm::TovexPnp>();
        pnpDriver->setPrivilegePredicate(privileged);
        status = io.loadDriver(kServiceName, kDriverRegistryPath, pnpDriver->entry(), &driver);
    }
    if (status != STATUS_SUCCESS) {
        // The driver did not load (no board): the service ends with the driver's status.
        report(ServiceState::Stopped, static_cast<uint32_t>(base::ErrorCode::ServiceSpecificError), status);
        return;
    }

    DeviceHostOptions hostOptions;
    hostOptions.deviceGroup = deviceGroup;
    hostOptions.privileged = privileged;
    DeviceHost host(io, hostOptions);
    if (pnpDriver) {
        pnp = std::make_unique<PnpManager>(io, *driver, machine.bus());
        pnp->start();
    }
    const auto started = host.start();
    sim::control::ControlServerOptions controlOptions;
    controlOptions.group = deviceGroup;
    controlOptions.adminGroup = adminGroup;
    // The manager's work is drained first, so that the host's refresh sees the devices as they
    // stand after the change.
    controlOptions.busChanged = [&] {
        if (pnp)
            pnp->drain();
        host.refreshDevices();
    };
    sim::control::ControlServer control(machine, controlOptions);
    // Registered before the server starts, so the first client already finds the verb. The
    // callback refers to `host`, which is declared earlier and so outlives the server.
    control.registerVerb(static_cast<uint16_t>(::driver::service::ServiceVerb::PendingRequests),
                         sim::control::VerbClass::Inspection,
                         [&host](std::span<const uint8_t>, base::ByteWriter& answer) {
                             answer.u32(static_cast<uint32_t>(host.pendingRequests()));
                             return base::ErrorCode::Success;
                         });
    const auto controlling = control.start();
    sim::voicebus::VoiceServerOptions voiceOptions;
    voiceOptions.group = deviceGroup;
    sim::voicebus::VoiceServer voice(machine.voiceHost(), voiceOptions);
    const auto voicing = voice.start();
    // All three starts are tried before the check. Teardown then stops all of them, whichever
    // failed, and the reported error is the first in start order: if control and voice both fail,
    // control's is sent.
    if (!started || !controlling || !voicing) {
        std::fprintf(stderr, "qlpc: cannot listen under the run root\n");
        voice.stop();
        control.stop();
        host.stop();
        pnp.reset();
        io.unloadDriver(driver);
        report(ServiceState::Stopped, static_cast<uint32_t>(!started      ? started.error()
                                                            : !controlling ? controlling.error()
                                                                           : voicing.error()));
        return;
    }
    report(ServiceState::Running);

    waitForStop();
    report(ServiceState::StopPending);
    // Nothing new arrives once the sockets are gone; every client's requests are cancelled and
    // its handles closed before the devices go.
    voice.stop();
    control.stop();
    host.stop();
    // The manager refers to the driver object and is used by the control server's callback, so it
    // goes after that server stops and before the driver is unloaded.
    pnp.reset();
    io.unloadDriver(driver);
    report(ServiceState::Stopped);
}

} // namespace

// Takes --simfile and the path after it; given twice, the last one wins. A --simfile with nothing
// after it fails the bounds test and is reported as an unknown argument.
bool parseDaemonArguments(int argc, char** argv, DaemonOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--simfile" && i + 1 < argc) {
            options.simulatorFile = argv[++i];
            continue;
        }
        error = "unknown argument: " + argument;
        return false;
    }
    return true;
}

// A configured admin group decides alone: an administrator outside it is refused unless the peer
// is root or the service's own user. The general administrator rule applies only when no group is
// set.
bool mayChangeBoard(const Requestor& peer, std::optional<gid_t> adminGroup)
{
    if (peer.uid == 0 || peer.uid == geteuid())
        return true;
    if (adminGroup)
        return peer.isMemberOf(*adminGroup);
    return base::isAdministrator(base::Identity{peer.uid, peer.gid, peer.groups});
}

int runDaemon(DriverModel model, int argc, char** argv)
{
    DaemonOptions options;
    std::string error;
    const char* usage = "usage: %s [--simfile PATH]\n"
                        "The driver service: started by the service manager (qlpcsc start qlpc), it serves the\n"
                        "boards of the simulated machine that the simulator file describes (default:\n"
                        "$QLPC_SYSROOT/qlpcsim.conf).\n";
    // Help is recognised only as the sole argument; beside others it is an unknown argument and
    // ends with the usage exit code.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf(usage, argv[0]);
        return 0;
    }
    if (!parseDaemonArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, usage, argv[0]);
        return kExitUsage;
    }
    // Lives on this frame while the dispatcher runs; the callback holds a reference to it.
    Service service(model, options);
    auto dispatched = service::startServiceCtrlDispatcher(
        {{kServiceName, [&service](const std::vector<std::string>& arguments) { service.main(arguments); }}});
    if (!dispatched) {
        std::fprintf(stderr, "qlpc: the service dispatcher failed (%u)\n", static_cast<unsigned>(dispatched.error()));
        return kExitDispatcherFailed;
    }
    // A service that stopped with an error also ends here with 0; its error went to the service
    // manager through report().
    return 0;
}

} // namespace platform::kernel::host::daemon
