#include "tests/e2e/DaemonHarness.h"

#include <fstream>

#include "tests/support/ServiceTable.h"

namespace tests::e2e {

using platform::service::ServiceState;

namespace {
constexpr auto kStateDeadline = std::chrono::seconds(15);
}

DaemonHarness::DaemonHarness(const std::string& simulatorFile, const std::string& program)
{
    std::ofstream(m_roots.sysRoot() + "/qlpcsim.conf") << simulatorFile;
    // The setup an administrator runs: qlpcsc writes the table's definition into the system root.
    (void)support::installService("qlpc", program);
}

DaemonHarness::~DaemonHarness()
{
    if (status().currentState != ServiceState::Stopped)
        (void)stop();
}

platform::service::ServiceStatus DaemonHarness::status() const
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return {};
    auto service = manager->openService("qlpc");
    if (!service)
        return {};
    return service->queryStatus().valueOr({});
}

uint32_t DaemonHarness::processId() const
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return 0;
    auto service = manager->openService("qlpc");
    if (!service)
        return 0;
    auto status = service->queryStatusEx();
    return status ? status->processId : 0;
}

bool DaemonHarness::waitFor(ServiceState state)
{
    return support::waitUntil([&] { return status().currentState == state; }, kStateDeadline);
}

bool DaemonHarness::start()
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService("qlpc", platform::service::serviceAccess::All);
    if (!service || !service->start())
        return false;
    return support::waitUntil(
               [&] {
                   const auto state = status().currentState;
                   return state == ServiceState::Running || state == ServiceState::Stopped;
               },
               kStateDeadline)
           && status().currentState == ServiceState::Running;
}

bool DaemonHarness::stop()
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService("qlpc", platform::service::serviceAccess::All);
    if (!service)
        return false;
    (void)service->control(platform::service::Control::Stop);
    return waitFor(ServiceState::Stopped);
}

support::SpawnOptions DaemonHarness::clientOptions() const
{
    support::SpawnOptions options;
    options.environment = m_roots.environment();
    return options;
}

int DaemonHarness::qlpcsim(const std::vector<std::string>& arguments) const
{
    return support::run(support::program("qlpcsim"), arguments, clientOptions()).code;
}

std::string DaemonHarness::scan() const
{
    return support::run(support::program("e2e_client"), {"scan"}, clientOptions()).output;
}

} // namespace tests::e2e
