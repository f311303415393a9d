/*
 * Runs the service qlpc on a temporary system root and drives it through the service manager. The
 * constructor writes the simulator file and installs the service, start and stop request a change
 * and then poll the status until it shows, and the client helpers spawn other programs with the
 * environment of the same root. Manager and service handles are opened anew in each call, so the
 * roots are the one thing kept between calls.
 */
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
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service is installed.
    std::ofstream(m_roots.sysRoot() + "/qlpcsim.conf") << simulatorFile;
    // The setup an administrator runs: qlpcsc writes the table's definition into the system root.
    (void)support::installService("qlpc", program);
}

DaemonHarness::~DaemonHarness()
{
    if (status().currentState != ServiceState::Stopped)
        (void)stop();
}

// A manager or service that cannot be opened, or a failed query, yields a default-constructed
// status rather than an error.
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
    // Stopped ends the wait as well, so a service that gives up while starting fails early instead
    // of using the full 15 seconds. The status read after the wait decides the result.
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
    // The manager refuses to stop a service while services that depend on it run (the board-load
    // service, the voice boards, the telephony server a test started): they stop first, in the
    // manager's order, or the driver service would outlive the test and its roots.
    if (auto dependents = service->enumDependentServices(); dependents.ok()) {
        for (const auto& dependent : dependents.value()) {
            auto other = manager->openService(dependent.name, platform::service::serviceAccess::All);
            if (!other)
                continue;
            (void)other->control(platform::service::Control::Stop);
            (void)support::waitUntil(
                [&] {
                    // A dependent whose status cannot be read counts as stopped, and each
                    // dependent has its own 15 seconds.
                    auto state = other->queryStatus();
                    return !state.ok() || state->currentState == ServiceState::Stopped;
                },
                kStateDeadline);
        }
    }
    (void)service->control(platform::service::Control::Stop);
    // The result speaks for qlpc alone; trouble with a dependent matters here just when it keeps
    // qlpc from stopping.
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
