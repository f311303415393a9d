/*
 * Connects Haltor's service interfaces to the platform's service manager. The controller opens a
 * service and hands back a wrapper that owns it, through which the stop, interrogate and status
 * calls pass straight on.
 */
#include "platform/service/ServiceManager.h"
#include "tools/haltor/ServiceController.h"

namespace tools::haltor {

namespace {

using namespace platform::service;

class SystemService final : public ControlledService {
public:
    explicit SystemService(Service service) : m_service(std::move(service)) {}

    void sendStop() override { (void)m_service.control(Control::Stop); }
    void interrogate() override { (void)m_service.control(Control::Interrogate); }
    platform::base::Result<ServiceStatus> queryStatus() override { return m_service.queryStatus(); }

private:
    Service m_service;
};

class SystemController final : public ServiceController {
public:
    std::unique_ptr<ControlledService> open(std::string_view name) override
    {
        // Each call opens the manager anew. Failure here or in openService becomes null, which
        // ServiceStopper reports as NotOpened.
        auto manager = ServiceManager::open(managerAccess::All);
        if (!manager)
            return nullptr;
        auto service = manager->openService(name, serviceAccess::All);
        if (!service)
            return nullptr;
        // Moves the service out of its result; the wrapper then holds it until the caller lets go.
        return std::make_unique<SystemService>(std::move(service).value());
    }
};

} // namespace

std::unique_ptr<ServiceController> systemServiceController()
{
    return std::make_unique<SystemController>();
}

} // namespace tools::haltor
