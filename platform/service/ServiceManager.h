#pragma once

// The service control manager as its callers see it: a manager handle (OpenSCManager) that opens,
// creates and lists services, and a service handle (OpenService) that starts, controls, queries,
// lists dependents and deletes. There is no manager process: each call does its work in the
// caller's process, on the definitions in the registry and the status files under the run root.
//
// Rights: opening with a right that changes anything (creating, starting, stopping, controlling,
// deleting) needs write access to the system root, and is refused with AccessDenied otherwise;
// connecting, listing and querying need none.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service {

class Service;

class QLPC_EXPORT ServiceManager {
public:
    // OpenSCManager on the local computer.
    static base::Result<ServiceManager> open(uint32_t access = managerAccess::Connect);

    uint32_t access() const { return m_access; }

    // OpenService: ServiceDoesNotExist when no such service is installed (names compare
    // without regard to case).
    base::Result<Service> openService(std::string_view name, uint32_t access = serviceAccess::QueryStatus) const;
    // CreateService: ServiceExists when the name is taken; needs CreateService on this handle.
    base::Result<Service> createService(const ServiceConfig& config, uint32_t access = serviceAccess::All) const;
    // EnumServicesStatus, in name order.
    base::Result<std::vector<EnumServiceStatus>> enumServices(StateFilter filter = StateFilter::All) const;

private:
    explicit ServiceManager(uint32_t access) : m_access(access) {}
    uint32_t m_access = 0;
};

class QLPC_EXPORT Service {
public:
    const std::string& name() const { return m_name; }
    uint32_t access() const { return m_access; }

    base::Result<ServiceConfig> queryConfig() const;

    // StartService: starts the services this one depends on first (and waits until each has
    // left start pending, ServiceDependencyFail when one ends stopped), then spawns this one's
    // program and returns at once, the service start pending until it reports running.
    // ServiceAlreadyRunning when its process lives; ServiceDisabled for start type 4.
    base::Status start(const std::vector<std::string>& arguments = {}) const;

    // ControlService: the status after the control. Stop is refused with
    // DependentServicesRunning while a dependent is active, ServiceNotActive when the service
    // is stopped, ServiceCannotAcceptCtrl while it is stopping (or starting without having said
    // it accepts stop), InvalidServiceControl when it does not accept the control. A service
    // whose program has not reached its dispatcher yet is stopped by ending its process group.
    base::Result<ServiceStatus> control(Control control) const;

    // QueryServiceStatus / QueryServiceStatusEx. A service whose process has ended reads stopped
    // whatever it reported last (a process that ended without reporting stopped gets the exit
    // code ProcessAborted); one that reported stopped reads stop pending until its process ends.
    base::Result<ServiceStatus> queryStatus() const;
    base::Result<ServiceStatusProcess> queryStatusEx() const;

    // EnumDependentServices: the services that depend on this one, directly or not, in the
    // order they are to be stopped (each before the services it depends on).
    base::Result<std::vector<EnumServiceStatus>> enumDependentServices(StateFilter filter = StateFilter::Active) const;

    // DeleteService: only a stopped service's definition is removed (ServiceCannotAcceptCtrl
    // while its process lives).
    base::Status remove() const;

private:
    friend class ServiceManager;
    Service(std::string name, uint32_t access) : m_name(std::move(name)), m_access(access) {}
    base::Status need(uint32_t right) const;

    std::string m_name;
    uint32_t m_access = 0;
};

} // namespace platform::service
