// qlpcsc: installs, removes, starts, stops and shows services.

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/service/ServiceManager.h"
#include "platform/service/qlpcsc/CommandLine.h"

using namespace platform::service;
using platform::base::ErrorCode;

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

int failWith(ErrorCode code)
{
    fmt::print(stderr, "qlpcsc: {}\n", platform::base::systemMessage(code));
    return kFailed;
}

void printStatus(const std::string& name, const ServiceStatus& status)
{
    fmt::print("SERVICE_NAME: {}\n", name);
    fmt::print("STATE: {} {}\n", static_cast<uint32_t>(status.currentState), stateName(status.currentState));
    fmt::print("WIN32_EXIT_CODE: {}\n", status.win32ExitCode);
    fmt::print("SERVICE_EXIT_CODE: {}\n", status.serviceSpecificExitCode);
    fmt::print("CHECKPOINT: {}\n", status.checkPoint);
    fmt::print("WAIT_HINT: {}\n", status.waitHint);
}

int execute(const qlpcsc::Command& command)
{
    const bool changes = command.verb == qlpcsc::Verb::Create || command.verb == qlpcsc::Verb::Delete ||
                         command.verb == qlpcsc::Verb::Start || command.verb == qlpcsc::Verb::Stop;
    auto manager = ServiceManager::open(changes ? managerAccess::All : managerAccess::Connect);
    if (!manager)
        return failWith(manager.error());

    switch (command.verb) {
    case qlpcsc::Verb::Create: {
        ServiceConfig config;
        config.name = command.name;
        config.imagePath = command.imagePath;
        config.displayName = command.displayName;
        config.dependencies = command.dependencies;
        config.startType = command.startType;
        auto created = manager->createService(config);
        return created ? kSucceeded : failWith(created.error());
    }
    case qlpcsc::Verb::List: {
        auto services = manager->enumServices(StateFilter::All);
        if (!services)
            return failWith(services.error());
        for (const EnumServiceStatus& entry : *services) {
            fmt::print("{}\t{} {}\t{}\n", entry.name, static_cast<uint32_t>(entry.status.currentState),
                       stateName(entry.status.currentState), entry.displayName);
        }
        return kSucceeded;
    }
    default:
        break;
    }

    const uint32_t access = command.verb == qlpcsc::Verb::Query ? serviceAccess::QueryStatus : serviceAccess::All;
    auto service = manager->openService(command.name, access);
    if (!service)
        return failWith(service.error());
    switch (command.verb) {
    case qlpcsc::Verb::Delete: {
        auto removed = service->remove();
        return removed ? kSucceeded : failWith(removed.error());
    }
    case qlpcsc::Verb::Start: {
        if (auto started = service->start(command.startArguments); !started)
            return failWith(started.error());
        break;
    }
    case qlpcsc::Verb::Stop: {
        auto stopped = service->control(Control::Stop);
        if (!stopped)
            return failWith(stopped.error());
        printStatus(service->name(), *stopped);
        return kSucceeded;
    }
    default:
        break;
    }
    auto status = service->queryStatus();
    if (!status)
        return failWith(status.error());
    printStatus(service->name(), *status);
    return kSucceeded;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        fmt::print("{}", qlpcsc::usage());
        return 0;
    }
    auto command = qlpcsc::parseCommandLine(arguments);
    if (!command) {
        fmt::print(stderr, "{}", qlpcsc::usage());
        return kFailed;
    }
    return execute(*command);
}
