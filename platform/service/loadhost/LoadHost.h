#pragma once

// The board-load service's host: the program of the service "qlpcload". It runs the board
// loader once as a child, reports running when the loader succeeded (a load that completed with
// errors included) and stays running until it is stopped. Should a service it depends on (the
// driver service) end meanwhile, it reads start pending until that one runs again, then runs the
// loader again, so the boards come back loaded. When the loader fails it reports
// stopped with the loader's exit code as the service-specific code and writes that to the event
// log, as the system's service manager does for a service that ends with an error.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::service::loadhost {

inline constexpr std::string_view kServiceName = "qlpcload";
inline constexpr std::string_view kLoaderProgram = "qlpcload";
// The event the service manager's source writes for a service that ended with its own code.
inline constexpr std::string_view kManagerSource = "Service Control Manager";
inline constexpr uint32_t kServiceEndedWithError = 7024;

struct HostOptions {
    std::string loader;                 // the loader program; beside the host by default
    std::vector<std::string> arguments; // passed on to the loader
};

// "--loader <path>" chooses another loader program; every other argument goes to the loader.
HostOptions parseHostOptions(const std::vector<std::string>& arguments, const std::string& hostPath);

// The service manager's catalogue of the entries this host writes under its source (7024), so
// that the event viewer renders them; installed before the first such entry.
void installManagerCatalogue();

// Runs the program to its end: its exit code, or -1 when it could not be started or was killed.
int runLoader(const std::string& path, const std::vector<std::string>& arguments);

} // namespace platform::service::loadhost
