#pragma once

// The voice software's bus start-up: reads CVCFGPATH and PXNSDKDIR from the system environment
// key, gives each line of "%CVCFGPATH%\sctscfg" a contiguous range of slots from slot 0 on, runs
// "%PXNSDKDIR%\<program>" with the line's arguments, "-b <first> -c <count>" and
// "-e <result file>", and collects each program's exit code and result line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/voice/busstart/BusConfig.h"

namespace platform::voice {

inline constexpr std::string_view kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kConfigFolderValue = "CVCFGPATH";
inline constexpr std::string_view kProgramFolderValue = "PXNSDKDIR";
inline constexpr std::string_view kBusConfigName = "sctscfg";

struct BusStartSettings {
    std::string configFolder;
    std::string programFolder;
    std::string libraryFolder; // put on the programs' library path
};

// EnvVarNotFound when either folder is not set.
base::Result<BusStartSettings> readBusStartSettings();

// The program a line names: under the program folder unless absolute; "x.exe" is the program x
// when there is no file of that name.
std::string resolveProgram(const std::string& programFolder, const std::string& program);

struct ProgramRun {
    std::string path;
    std::vector<std::string> arguments;
    std::string libraryFolder;
};
// Runs a program to its end and gives its exit code (-1 when it could not be started).
using ProgramRunner = std::function<int(const ProgramRun& run)>;
int runProgram(const ProgramRun& run);

struct ProgramResult {
    BusLine line;
    uint32_t firstSlot = 0;
    int exitCode = -1;
    std::string resultLine; // the last line the program appended to its result file
};

struct BusStartOutcome {
    std::vector<ProgramResult> programs;
    std::vector<size_t> badLines;
    uint32_t totalSlots = 0;
};

// FileNotFound when there is no bus configuration.
base::Result<BusStartOutcome> startBus(const BusStartSettings& settings, const ProgramRunner& runner = runProgram);

} // namespace platform::voice
