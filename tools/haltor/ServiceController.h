#pragma once

// What Haltor needs of the service control manager: open a service, send it the stop and
// interrogate controls, read its status. The program uses the system's manager; the tests put a
// scripted one in its place.

#include <memory>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace tools::haltor {

class ControlledService {
public:
    virtual ~ControlledService() = default;
    // The outcome of a control does not matter to Haltor: the status read after it decides.
    virtual void sendStop() = 0;
    virtual void interrogate() = 0;
    virtual platform::base::Result<platform::service::ServiceStatus> queryStatus() = 0;
};

class ServiceController {
public:
    virtual ~ServiceController() = default;
    // Null when the service cannot be opened (not installed, or not ours to control).
    virtual std::unique_ptr<ControlledService> open(std::string_view name) = 0;
};

// The system's service control manager, opened with all access for each service.
std::unique_ptr<ServiceController> systemServiceController();

} // namespace tools::haltor
