/*
 * Queries, starts and stops the board-load service through the service control manager, and tells
 * whether the driver service is up. Each call opens its own manager and service handles and keeps
 * nothing between calls. Failures of the manager or the service are folded into KWX_WRITE_FAILED,
 * or into false for the driver check. Stopping is the one operation that waits: it stops the
 * active dependents first, then the service, all against a single deadline.
 */
#include "ntif/ServiceControl.h"

#include "ntif/KWXNTIF.h"
#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/service/ServiceManager.h"

namespace ntif {

using namespace platform::service;

namespace {

// Stopped leaves the switch by break, so a value outside the listed states is reported as stopped
// too.
uint32_t stateCode(ServiceState state)
{
    switch (state) {
    case ServiceState::StartPending: return KWX_SERVICE_START_PENDING;
    case ServiceState::StopPending: return KWX_SERVICE_STOP_PENDING;
    case ServiceState::Running: return KWX_SERVICE_RUNNING;
    case ServiceState::ContinuePending: return KWX_SERVICE_CONTINUE_PENDING;
    case ServiceState::PausePending: return KWX_SERVICE_PAUSE_PENDING;
    case ServiceState::Paused: return KWX_SERVICE_PAUSED;
    case ServiceState::Stopped: break;
    }
    return KWX_SERVICE_STOPPED;
}

// Polls while the service is stop pending, up to the shared deadline; its last state.
ServiceState waitWhileStopping(const Service& service, int64_t deadlineMs)
{
    for (;;) {
        auto status = service.queryStatus();
        if (!status.ok())
            return ServiceState::StopPending; // unknown: not known to be stopped
        // The state is read before the clock is looked at, so even a call made after the deadline
        // gets one fresh answer. On a timeout the result is StopPending, which stopService() takes
        // as failure.
        if (status->currentState != ServiceState::StopPending ||
            platform::base::steadyMs() >= deadlineMs)
            return status->currentState;
        platform::base::sleep(kServicePollMs);
    }
}

} // namespace

uint32_t getServiceStatus(uint32_t* state)
{
    auto manager = ServiceManager::open(managerAccess::Connect);
    if (!manager.ok())
        return KWX_WRITE_FAILED;
    auto service = manager->openService(kLoadServiceName, serviceAccess::QueryStatus);
    if (!service.ok())
        return KWX_WRITE_FAILED;
    auto status = service->queryStatus();
    if (!status.ok())
        return KWX_WRITE_FAILED;
    // A null `state` is allowed and leaves just the return code; on failure the caller's variable
    // is not written.
    if (state)
        *state = stateCode(status->currentState);
    return KWX_SUCCESS;
}

uint32_t startService()
{
    auto manager = ServiceManager::open(managerAccess::All);
    if (!manager.ok())
        return KWX_WRITE_FAILED;
    auto service = manager->openService(kLoadServiceName, serviceAccess::All);
    if (!service.ok())
        return KWX_WRITE_FAILED;
    auto status = service->queryStatus();
    // Start is issued only from Stopped; a service already running or start pending counts as
    // success. The call does not wait for the service to come up.
    if (status.ok() && status->currentState == ServiceState::Stopped && !service->start().ok())
        return KWX_WRITE_FAILED;
    return KWX_SUCCESS;
}

uint32_t stopService()
{
    auto manager = ServiceManager::open(managerAccess::All);
    if (!manager.ok())
        return KWX_WRITE_FAILED;
    auto service = manager->openService(kLoadServiceName, serviceAccess::All);
    if (!service.ok())
        return KWX_WRITE_FAILED;
    auto status = service->queryStatus();
    if (!status.ok())
        return KWX_WRITE_FAILED;
    if (status->currentState == ServiceState::Stopped)
        return KWX_SUCCESS;

    // The service control manager refuses to stop a service while others that depend on it are
    // running, so those go first.
    auto dependents = service->enumDependentServices(StateFilter::Active);
    if (!dependents.ok())
        return KWX_WRITE_FAILED;
    // One limit for the whole stop, so a hung dependent cannot hold the caller for ever.
    const int64_t deadlineMs = platform::base::steadyMs() + kStopWaitLimitMs;
    // The deadline is shared: if the first dependent takes 45 seconds, 15 are left for the others
    // and the service itself. A dependent that cannot be opened is passed over, and if it still
    // runs, the stop below is refused.
    for (const EnumServiceStatus& entry : dependents.value()) {
        auto dependent = manager->openService(entry.name, serviceAccess::All);
        if (!dependent.ok())
            continue;
        (void)dependent->control(Control::Stop);
        (void)waitWhileStopping(dependent.value(), deadlineMs);
    }
    auto stopped = service->control(Control::Stop);
    if (!stopped.ok() && stopped.error() == platform::base::ErrorCode::DependentServicesRunning)
        return KWX_WRITE_FAILED;
    // Any other refusal (already stopping, stopped meanwhile) leaves the outcome to the state.
    return waitWhileStopping(service.value(), deadlineMs) == ServiceState::Stopped ? KWX_SUCCESS : KWX_WRITE_FAILED;
}

bool driverServiceAvailable()
{
    auto manager = ServiceManager::open(managerAccess::Connect);
    if (!manager.ok())
        return false;
    auto service = manager->openService(kDriverServiceName, serviceAccess::QueryStatus);
    if (!service.ok())
        return false;
    auto status = service->queryStatus();
    return status.ok() &&
           (status->currentState == ServiceState::Running || status->currentState == ServiceState::StartPending);
}

} // namespace ntif
