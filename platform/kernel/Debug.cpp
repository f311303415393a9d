#include "platform/kernel/Debug.h"

#include <csignal>
#include <fstream>
#include <string>

namespace platform::kernel {

bool debuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    constexpr std::string_view kTracer = "TracerPid:";
    while (std::getline(status, line)) {
        if (line.compare(0, kTracer.size(), kTracer) == 0)
            return std::stol(line.substr(kTracer.size())) != 0;
    }
    return false;
}

void breakIntoDebugger()
{
    if (debuggerAttached())
        std::raise(SIGTRAP);
}

} // namespace platform::kernel
