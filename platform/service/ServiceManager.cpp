#include "platform/service/ServiceManager.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "platform/base/Clock.h"
#include "platform/eventlog/EventStore.h"
#include "platform/service/Account.h"
#include "platform/registry/Key.h"
#include "platform/registry/Path.h"
#include "platform/service/ControlFrame.h"
#include "platform/service/Definitions.h"
#include "platform/service/ImagePath.h"
#include "platform/service/Launcher.h"
#include "platform/service/StatusFile.h"

namespace platform::service {

using base::ErrorCode;

namespace {

// What the status shows until the service's own reports take over.
constexpr uint32_t kStartWaitHintMs = 2'000;
constexpr uint32_t kStopWaitHintMs = 2'000;
// How long a start waits for each service it had to start first, and how often it looks.
constexpr int64_t kDependencyStartTimeoutMs = 30'000;
constexpr uint32_t kDependencyPollMs = 20;

constexpr uint32_t kManagerAdministrativeRights =
    managerAccess::CreateService | managerAccess::Lock | managerAccess::ModifyBootConfig;

bool isActive(const ServiceStatus& status) { return status.currentState != ServiceState::Stopped; }

bool passes(StateFilter filter, const ServiceStatus& status)
{
    switch (filter) {
    case StateFilter::Active:
        return isActive(status);
    case StateFilter::Inactive:
        return !isActive(status);
    case StateFilter::All:
        return true;
    }
    return false;
}

base::Result<EnumServiceStatus> entryFor(const ServiceConfig& config)
{
    auto seen = observe(config.name, config.type);
    if (!seen)
        return base::fail(seen.error());
    return EnumServiceStatus{config.name, config.displayName, seen->shown.status};
}

base::Result<std::vector<EnumServiceStatus>> dependentsOf(std::string_view name, StateFilter filter)
{
    auto configs = allConfigs();
    if (!configs)
        return base::fail(configs.error());
    std::map<std::string, const ServiceConfig*> byName;
    std::map<std::string, std::vector<const ServiceConfig*>> dependents;
    for (const ServiceConfig& config : *configs) {
        byName[registry::foldName(config.name)] = &config;
        for (const std::string& dependency : config.dependencies)
            dependents[registry::foldName(dependency)].push_back(&config);
    }
    // Depth first, each service after all that depend on it: the order to stop them in.
    std::vector<const ServiceConfig*> order;
    std::set<std::string> visited;
    auto visit = [&](auto& self, const std::string& folded) -> void {
        if (!visited.insert(folded).second)
            return;
        for (const ServiceConfig* dependent : dependents[folded])
            self(self, registry::foldName(dependent->name));
        if (auto found = byName.find(folded); found != byName.end())
            order.push_back(found->second);
    };
    const std::string target = registry::foldName(name);
    visit(visit, target);

    std::vector<EnumServiceStatus> entries;
    for (const ServiceConfig* config : order) {
        if (registry::foldName(config->name) == target)
            continue;
        auto entry = entryFor(*config);
        if (!entry)
            return base::fail(entry.error());
        if (passes(filter, entry->status))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Waits for a service this start had to start first to come up.
base::Status waitUntilStarted(const ServiceConfig& config)
{
    auto clock = base::currentClock();
    const int64_t deadline = clock->steadyMs() + kDependencyStartTimeoutMs;
    while (true) {
        auto seen = observe(config.name, config.type);
        if (!seen)
            return base::fail(seen.error());
        const ServiceState state = seen->shown.status.currentState;
        if (state == ServiceState::Stopped || state == ServiceState::StopPending)
            return base::fail(ErrorCode::ServiceDependencyFail);
        if (state != ServiceState::StartPending)
            return {};
        if (clock->steadyMs() >= deadline)
            return base::fail(ErrorCode::ServiceDependencyFail);
        clock->sleep(kDependencyPollMs);
    }
}

base::Status spawn(const ServiceConfig& config, const std::vector<std::string>& arguments)
{
    if (arguments.size() > kMaxStartArguments)
        return base::fail(ErrorCode::InvalidParameter);
    const std::string line = config.expandImagePath ? expandEnvironment(config.imagePath) : config.imagePath;
    auto words = splitCommandLine(line);
    if (!words)
        return base::fail(ErrorCode::FileNotFound);
    auto program = resolveProgram(words->front());
    if (!program)
        return base::fail(program.error());
    // The account is looked up at every start, as the machine's users are now.
    auto account = resolveAccount(config.account);
    if (!account)
        return base::fail(account.error());
    std::optional<Account> becomes;
    if (*account) {
        auto needed = switchNeeded(**account);
        if (!needed)
            return base::fail(needed.error());
        becomes = std::move(*needed);
    }

    auto file = StatusFile::open(config.name, true);
    if (!file)
        return base::fail(file.error());
    if (base::Status taken = file->takeLife(); !taken)
        return taken;

    // The service inherits `file`, and with it the open file description that carries the life
    // lock. Record locks belong to the description, so the starter's writes go through a
    // description of its own: through the shared one its lock would not hold the service off,
    // and its update below could overwrite the service's later reports (Running) with its own
    // start-pending record.
    auto own = StatusFile::open(config.name, true);
    if (!own)
        return base::fail(own.error());

    StatusRecord record;
    record.writer = RecordWriter::Starter;
    record.status.serviceType = config.type;
    record.status.currentState = ServiceState::StartPending;
    record.status.waitHint = kStartWaitHintMs;
    record.startArguments = arguments;
    if (base::Status written = own->write(record); !written)
        return written;

    LaunchRequest request;
    request.program = *program;
    request.argv = *words;
    request.argv.front() = *program;
    request.serviceName = config.name;
    request.statusFd = file->fd();
    request.logPath = logPath(config.name);
    request.account = std::move(becomes);
    request.environment = config.environment;
    auto launched = launchDetached(request);
    // The program runs (or never will): only it holds the life lock from now on, so no process
    // of the starter's can be taken for the service's.
    *file = StatusFile();
    if (!launched) {
        record.status.currentState = ServiceState::Stopped;
        record.status.waitHint = 0;
        record.status.win32ExitCode = static_cast<uint32_t>(launched.error());
        (void)own->write(record);
        return base::fail(launched.error());
    }
    // The service may have reached its dispatcher already; its own record then stands.
    return own->update([&](StatusRecord& current) {
        if (current.writer != RecordWriter::Starter)
            return false;
        current.processId = static_cast<uint32_t>(launched->processId);
        current.processGroup = static_cast<uint32_t>(launched->processGroup);
        return true;
    });
}

base::Status startWithDependencies(const ServiceConfig& config, const std::vector<std::string>& arguments,
                                   std::vector<std::string>& chain)
{
    const std::string folded = registry::foldName(config.name);
    if (std::find(chain.begin(), chain.end(), folded) != chain.end())
        return base::fail(ErrorCode::CircularDependency);
    if (config.startType == StartType::Disabled)
        return base::fail(ErrorCode::ServiceDisabled);
    chain.push_back(folded);
    for (const std::string& name : config.dependencies) {
        auto dependency = readConfig(name);
        if (!dependency)
            return base::fail(ErrorCode::ServiceDependencyFail);
        auto seen = observe(dependency->name, dependency->type);
        if (!seen)
            return base::fail(seen.error());
        if (!seen->alive) {
            base::Status started = startWithDependencies(*dependency, {}, chain);
            if (!started && started.error() != ErrorCode::ServiceAlreadyRunning) {
                const bool keep = started.error() == ErrorCode::CircularDependency ||
                                  started.error() == ErrorCode::AccessDenied;
                return base::fail(keep ? started.error() : ErrorCode::ServiceDependencyFail);
            }
        }
        if (base::Status up = waitUntilStarted(*dependency); !up)
            return up;
    }
    chain.pop_back();
    return spawn(config, arguments);
}

// A writer killed inside a transaction leaves a journal that only a writer can roll back, and
// until then nobody else can read the store: an administrator's manager rolls both stores back
// for everyone. Neither store is made here.
void recoverStores()
{
    if (auto machine = registry::Key::open(registry::Hive::LocalMachine, "", registry::Access::All))
        (void)machine->subKeyNames();
    const std::string log = eventlog::defaultStorePath();
    struct stat info {};
    if (::stat(log.c_str(), &info) == 0)
        (void)eventlog::EventStore::open(log, eventlog::EventStore::Access::Write);
}

// Ends a service whose program has not reached its dispatcher: its process group, which the
// start made and which exists for exactly as long as the life lock is held.
base::Result<ServiceStatus> stopUnregistered(const ServiceConfig& config, const Observation& seen)
{
    const uint32_t group = seen.hasRecord ? seen.record.processGroup : 0;
    if (group == 0)
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    // The record is the service's to write, so neither the process nor the group it names is
    // taken on its word: the group must be the session of the process, and that process must
    // hold this service's life lock, which only the process the start made (and what it
    // started) holds. A group that cannot be the session the start made (init's, every
    // process's, the caller's own) is never signalled.
    constexpr uint32_t kInitProcess = 1;
    const auto process = static_cast<pid_t>(seen.record.processId);
    if (group <= kInitProcess || static_cast<pid_t>(group) == ::getpgrp()
        || group > static_cast<uint32_t>(std::numeric_limits<pid_t>::max()) || process <= 0
        || seen.record.processId > static_cast<uint32_t>(std::numeric_limits<pid_t>::max()))
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    auto file = StatusFile::open(config.name, true);
    if (!file)
        return base::fail(file.error());
    auto held = file->heldElsewhere();
    if (!held || !*held)
        return base::fail(ErrorCode::ServiceNotActive);
    // The process is pinned while it is checked: a process descriptor stays bound to it, so a
    // process that ended meanwhile (its number free for another) is seen as ended.
    const int pinned = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{pinned};
    if (pinned < 0 || ::getsid(process) != static_cast<pid_t>(group) || !file->lifeHeldBy(process))
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    pollfd ended{pinned, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0)
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    ::kill(-static_cast<pid_t>(group), SIGTERM);
    ServiceStatus shown = seen.shown.status;
    shown.currentState = ServiceState::StopPending;
    shown.controlsAccepted = 0;
    shown.checkPoint = 0;
    shown.waitHint = kStopWaitHintMs;
    (void)file->update([&](StatusRecord& current) {
        if (current.writer != RecordWriter::Starter)
            return false;
        current.status = shown;
        return true;
    });
    return shown;
}

} // namespace

base::Result<ServiceManager> ServiceManager::open(uint32_t access)
{
    const bool administrator = mayAdminister();
    if ((access & kManagerAdministrativeRights) != 0 && !administrator)
        return base::fail(ErrorCode::AccessDenied);
    if (administrator)
        recoverStores();
    return ServiceManager(access);
}

base::Result<Service> ServiceManager::openService(std::string_view name, uint32_t access) const
{
    auto config = readConfig(name);
    if (!config)
        return base::fail(config.error());
    if ((access & serviceAccess::Administrative) != 0 && !mayAdminister())
        return base::fail(ErrorCode::AccessDenied);
    return Service(config->name, access);
}

base::Result<Service> ServiceManager::createService(const ServiceConfig& config, uint32_t access) const
{
    if ((m_access & managerAccess::CreateService) == 0)
        return base::fail(ErrorCode::AccessDenied);
    if (base::Status created = createConfig(config); !created)
        return base::fail(created.error());
    return Service(config.name, access);
}

base::Result<std::vector<EnumServiceStatus>> ServiceManager::enumServices(StateFilter filter) const
{
    auto configs = allConfigs();
    if (!configs)
        return base::fail(configs.error());
    std::vector<EnumServiceStatus> entries;
    for (const ServiceConfig& config : *configs) {
        auto entry = entryFor(config);
        if (!entry)
            return base::fail(entry.error());
        if (passes(filter, entry->status))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

base::Status Service::need(uint32_t right) const
{
    return (m_access & right) == right ? base::Status() : base::fail(ErrorCode::AccessDenied);
}

base::Result<ServiceConfig> Service::queryConfig() const
{
    if (base::Status allowed = need(serviceAccess::QueryConfig); !allowed)
        return base::fail(allowed.error());
    return readConfig(m_name);
}

base::Status Service::start(const std::vector<std::string>& arguments) const
{
    if (base::Status allowed = need(serviceAccess::Start); !allowed)
        return allowed;
    auto config = readConfig(m_name);
    if (!config)
        return base::fail(config.error());
    std::vector<std::string> chain;
    return startWithDependencies(*config, arguments, chain);
}

base::Result<ServiceStatus> Service::control(Control control) const
{
    uint32_t right = 0;
    switch (control) {
    case Control::Stop:
        right = serviceAccess::Stop;
        break;
    case Control::Pause:
    case Control::Continue:
        right = serviceAccess::PauseContinue;
        break;
    case Control::Interrogate:
        right = serviceAccess::Interrogate;
        break;
    default:
        // Shutdown is the system's own to send.
        return base::fail(ErrorCode::InvalidParameter);
    }
    if (base::Status allowed = need(right); !allowed)
        return base::fail(allowed.error());
    auto config = readConfig(m_name);
    if (!config)
        return base::fail(config.error());
    auto seen = observe(config->name, config->type);
    if (!seen)
        return base::fail(seen.error());
    if (!seen->alive)
        return base::fail(ErrorCode::ServiceNotActive);
    if (control == Control::Stop) {
        auto active = dependentsOf(config->name, StateFilter::Active);
        if (!active)
            return base::fail(active.error());
        if (!active->empty())
            return base::fail(ErrorCode::DependentServicesRunning);
    }
    const bool registered = seen->hasRecord && seen->record.writer == RecordWriter::Service;
    if (!registered) {
        if (control == Control::Stop)
            return stopUnregistered(*config, *seen);
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    }
    const ServiceStatus& now = seen->shown.status;
    if (control == Control::Stop) {
        if (now.currentState == ServiceState::StopPending)
            return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
        if ((now.controlsAccepted & accepts::Stop) == 0)
            return base::fail(now.currentState == ServiceState::StartPending ? ErrorCode::ServiceCannotAcceptCtrl
                                                                             : ErrorCode::InvalidServiceControl);
    }
    if ((control == Control::Pause || control == Control::Continue) &&
        (now.controlsAccepted & accepts::PauseContinue) == 0)
        return base::fail(ErrorCode::InvalidServiceControl);
    auto after = sendControl(config->name, static_cast<uint32_t>(control));
    if (!after)
        return base::fail(after.error());
    after->serviceType = config->type;
    return *after;
}

base::Result<ServiceStatus> Service::queryStatus() const
{
    auto status = queryStatusEx();
    if (!status)
        return base::fail(status.error());
    return status->status;
}

base::Result<ServiceStatusProcess> Service::queryStatusEx() const
{
    if (base::Status allowed = need(serviceAccess::QueryStatus); !allowed)
        return base::fail(allowed.error());
    auto config = readConfig(m_name);
    if (!config)
        return base::fail(config.error());
    auto seen = observe(config->name, config->type);
    if (!seen)
        return base::fail(seen.error());
    return seen->shown;
}

base::Result<std::vector<EnumServiceStatus>> Service::enumDependentServices(StateFilter filter) const
{
    if (base::Status allowed = need(serviceAccess::EnumerateDependents); !allowed)
        return base::fail(allowed.error());
    return dependentsOf(m_name, filter);
}

base::Status Service::remove() const
{
    if (base::Status allowed = need(serviceAccess::Delete); !allowed)
        return allowed;
    auto config = readConfig(m_name);
    if (!config)
        return base::fail(config.error());
    auto seen = observe(config->name, config->type);
    if (!seen)
        return base::fail(seen.error());
    if (seen->alive)
        return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
    if (base::Status removed = removeConfig(config->name); !removed)
        return removed;
    // The run root keeps nothing of a deleted service: its status file (unless a start that
    // read the definition before it went holds it alive), its control socket and its log.
    if (auto file = StatusFile::open(config->name, false)) {
        const auto held = file->heldElsewhere();
        if (held && !*held) {
            (void)::unlink(statusPath(config->name).c_str());
            (void)::unlink(lockPath(config->name).c_str());
        } else {
            return {};
        }
    }
    (void)::unlink(controlSocketPath(config->name).c_str());
    (void)::unlink(logPath(config->name).c_str());
    return {};
}

} // namespace platform::service
