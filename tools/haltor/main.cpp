// Haltor: stops the voice-board software's services, in the groups its argument selects. It has
// no window; what it has to say goes to the debug-output channel and to standard error.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/debugout/DebugOutput.h"
#include "tools/haltor/ServiceGroups.h"
#include "tools/haltor/ServiceStopper.h"

namespace {

constexpr std::string_view kIncorrectParameters = "Incorrect Command Line Parameters\n";
constexpr std::string_view kUsage =
    "usage: Haltor [0|1|2]\n"
    "Stops the voice-board software's services: none or 0 every group, 1 groups one and three,\n"
    "2 group two.\n";
// An argument that selects nothing stops nothing: that is not a success.
constexpr int kExitIncorrectParameters = 1;

void trace(std::string_view text)
{
    platform::debugout::write(text);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tools::haltor;
    const std::string_view argument = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    const auto selection = argc > 2 ? std::nullopt : selectGroups(argument);
    if (!selection) {
        trace(kIncorrectParameters);
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return kExitIncorrectParameters;
    }
    const ServiceGroups groups = readServiceGroups();
    auto controller = systemServiceController();
    ServiceStopper stopper(*controller, trace);
    for (size_t group : *selection)
        stopper.stopAll(groups[group]);
    return 0;
}
