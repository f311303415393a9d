#pragma once

// The board loader: brings every configured board (or the one /b names) from power-on to a
// running application over the device-interface library, then registers scqlpc with the voice
// software's bus start-up. Messages go to the console; the ones it logs also go to the product
// log; results go to the system event log under the source "qlpcload".

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/load/BoardFacade.h"
#include "tools/load/LoaderOptions.h"
#include "tools/load/LoaderSettings.h"

namespace tools::load {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The loader's event identifiers (the library writes 4110, 4111, 4114 and 4115 itself).
inline constexpr uint32_t kEventLoadResult = 4096;
inline constexpr uint32_t kEventAborted = 4097;
inline constexpr uint32_t kEventFlashFailed = 4112;
inline constexpr uint32_t kEventApplicationFailed = 4113;
inline constexpr uint32_t kEventBusSpeedUnsupported = 4098;
inline constexpr uint32_t kEventLogicFailed = 4117;

// Result of a board whose load failed at one of its checks.
inline constexpr uint32_t kBoardFailed = KWXIF_REQUEST_FAILED;

// The voice-bus set-up command sent once the application runs.
inline constexpr uint32_t kVoiceBusSetupCommand = 61;
inline constexpr uint32_t kVoiceBusSetupTimeoutMs = 3000;
// The highest bus speed scqlpc assigns time slots at (4.096 MHz).
inline constexpr uint32_t kMaxSlotAssignerBusSpeed = 1;

struct LoaderOutput {
    std::function<void(std::string_view text)> console;
    std::function<void(std::string_view text)> productLog;
};

// A file name from the command line or a default: used as given when it starts with '/',
// otherwise taken under `folder` (backslashes written as folder separators).
std::string resolveFile(const std::string& folder, std::string_view name);

class Loader {
public:
    Loader(BoardFacade& boards, LoaderSettings settings, LoaderOutput output);

    // The whole run, from the command line (without the program name) to the exit code.
    int run(const std::vector<std::string>& arguments);

private:
    struct Board {
        uint32_t serial = 0;
        uint32_t channels = 0;
        uint32_t kind = 0;
    };
    struct Files {
        std::string flash;
        std::string application;
        std::optional<std::string> fpga; // the /l file; the board kind's default otherwise
        bool useFlash = false;
        bool useFpga = false;
        bool useApplication = false;
    };

    uint32_t loadBoard(const Board& board);
    uint32_t loadLogic(const Board& board, const std::string& text);
    uint32_t startApplication(const Board& board, const std::string& text, const KWX_DevConfig& devConfig);
    void registerTimeSlots(uint32_t timeSlots);
    int fail();

    void print(std::string_view text);
    void log(std::string_view text);
    void event(int kind, uint32_t id, const std::string& text);

    BoardFacade& m_boards;
    LoaderSettings m_settings;
    LoaderOutput m_output;
    KWX_SystemConfig m_system{};
    Files m_files;
    bool m_registrationFailed = false;
};

} // namespace tools::load
