#include "tests/support/tapi/TapiServer.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/ServiceTable.h"

namespace tests::support {

namespace {

using platform::service::ServiceState;

constexpr auto kStateDeadline = std::chrono::seconds(20);
constexpr const char* kServiceName = "tapisrv";
constexpr const char* kProvidersKey = "Software\\Telephony\\Providers";
constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr int kControlTimeoutSeconds = 10;

platform::service::ServiceStatus statusOf()
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return {};
    auto service = manager->openService(kServiceName);
    if (!service)
        return {};
    return service->queryStatus().valueOr({});
}

// The service table's row of tapisrv, with two changes: the test starts tapisrv alone, so
// without the dependencies the table gives it (the board-load service and the voice bus: the test
// provider runs without boards), and as the test's own user unless setAccount names one.
RunResult defineService(const SpawnOptions& options, const std::string& account = {})
{
    return installService(kServiceName, {}, options, {.account = account, .withoutDependencies = true});
}

} // namespace

TapiServer::TapiServer() : m_own(std::make_unique<TempRoots>()), m_roots(*m_own)
{
    (void)defineService(clientOptions());
}

TapiServer::TapiServer(TempRoots& roots) : m_roots(roots)
{
    (void)defineService(clientOptions());
}

TapiServer::~TapiServer()
{
    if (running())
        (void)stop();
}

bool TapiServer::setAccount(const std::string& account)
{
    return defineService(clientOptions(), account).code == 0;
}

void TapiServer::addProviderToList(uint32_t id, const std::string& file)
{
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kProvidersKey);
    if (!key)
        return;
    (void)key->setDword("ProviderID" + std::to_string(m_listed), id);
    (void)key->setString("ProviderFilename" + std::to_string(m_listed), file);
    ++m_listed;
    (void)key->setDword("NumProviders", m_listed);
    const uint32_t next = key->readDword("NextProviderID").valueOr(1);
    (void)key->setDword("NextProviderID", std::max(next, id + 1));
}

void TapiServer::setSocketGroup(const std::string& group)
{
    if (auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kConfigurationKey))
        (void)key->setString("TapiGroup", group);
}

bool TapiServer::running() const
{
    const auto state = statusOf().currentState;
    return state != ServiceState::Stopped && state != ServiceState{};
}

bool TapiServer::start()
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService(kServiceName, platform::service::serviceAccess::All);
    if (!service || !service->start())
        return false;
    return waitUntil(
               [] {
                   const auto state = statusOf().currentState;
                   return state == ServiceState::Running || state == ServiceState::Stopped;
               },
               kStateDeadline)
           && statusOf().currentState == ServiceState::Running;
}

bool TapiServer::stop()
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService(kServiceName, platform::service::serviceAccess::All);
    if (!service)
        return false;
    (void)service->control(platform::service::Control::Stop);
    return waitUntil([] { return statusOf().currentState == ServiceState::Stopped; }, kStateDeadline);
}

SpawnOptions TapiServer::clientOptions() const
{
    SpawnOptions options;
    options.environment = m_roots.environment();
    return options;
}

RunResult TapiServer::tapicfg(const std::vector<std::string>& arguments, SpawnOptions options) const
{
    for (const auto& [name, value] : m_roots.environment())
        options.environment.emplace(name, value);
    return run(program("tapicfg"), arguments, options);
}

std::string TapiServer::testTsp(const std::string& command) const
{
    const std::string path = m_roots.runDir() + "/testtsp.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval timeout{kControlTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size())) {
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            answer.assign(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

} // namespace tests::support
