// pvxbusstart: the voice software's bus start-up. Runs every program of the bus configuration
// with its range of time slots and reports what each one answered.

#include <cstdio>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/voice/busstart/BusStart.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

constexpr int kExitUsage = 2;
constexpr const char* kUsage =
    "usage: pvxbusstart\n"
    "Starts the voice bus: runs every program of the bus configuration (sctscfg in the CVCFGPATH\n"
    "folder of the system environment) with its range of time slots, and prints each one's result.\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace platform::voice;
    if (argc > 1) {
        const std::string_view first = argv[1];
        const bool help = argc == 2 && (first == "--help" || first == "-h");
        if (!help)
            std::fprintf(stderr, "pvxbusstart: takes no arguments\n");
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? kExitSuccess : kExitUsage;
    }
    auto settings = readBusStartSettings();
    if (!settings) {
        std::fprintf(stderr, "pvxbusstart: CVCFGPATH and PXNSDKDIR must both be set in the system environment.\n");
        return kExitFailure;
    }
    auto outcome = startBus(*settings);
    if (!outcome) {
        std::fprintf(stderr, "pvxbusstart: no bus configuration %s/sctscfg.\n", settings->configFolder.c_str());
        return kExitFailure;
    }
    int code = kExitSuccess;
    for (size_t line : outcome->badLines) {
        std::printf("sctscfg line %zu: not understood, skipped\n", line);
        code = kExitFailure;
    }
    for (const ProgramResult& program : outcome->programs) {
        const uint32_t last = program.line.slots ? program.firstSlot + program.line.slots - 1 : program.firstSlot;
        std::printf("%s: slots %u-%u, exit %d: %s\n", program.line.program.c_str(), program.firstSlot, last,
                    program.exitCode, program.resultLine.empty() ? "(no result)" : program.resultLine.c_str());
        if (program.exitCode != 0)
            code = kExitFailure;
    }
    std::printf("Voice bus started: %u time slots.\n", outcome->totalSlots);
    return code;
}
