// pvxbusstart: the voice software's bus start-up. Runs every program of the bus configuration
// with its range of time slots and reports what each one answered.

#include <cstdio>

#include "platform/base/Error.h"
#include "platform/voice/busstart/BusStart.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

} // namespace

int main()
{
    using namespace platform::voice;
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
