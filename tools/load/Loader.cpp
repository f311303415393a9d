#include "tools/load/Loader.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteWriter.h"
#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "tools/load/SerialText.h"
#include "tools/load/SlotRegistration.h"

namespace tools::load {

namespace {

using platform::base::formatText;

constexpr std::string_view kProductName = "KWX(tm)";
constexpr std::string_view kDefaultApplication = "\\bin\\qlpcbase.bin";
constexpr std::string_view kDefaultBootCode = "\\bin\\bootcode.bin";
constexpr std::string_view kDefaultLogic = "\\qlnxs.dat";
constexpr std::string_view kDefaultKwmrLogic = "\\kwmrnxs.dat";
constexpr std::string_view kSlotAssignerSource = "\\bin\\scqlpc";

constexpr unsigned kRolmModelShift = 16;
// Fixed words of the voice-bus set-up record.
constexpr uint16_t kBusSetupEnable = 1;
constexpr uint16_t kBusSetupReserved = 0;
// A KWMR channel takes a second slot for its other direction.
constexpr uint32_t kKwmrSlotsPerChannel = 2;

} // namespace

std::string resolveFile(const std::string& folder, std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    std::string relative(name);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    while (!relative.empty() && relative.front() == '/')
        relative.erase(relative.begin());
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path + "/" + relative;
}

Loader::Loader(BoardFacade& boards, LoaderSettings settings, LoaderOutput output)
    : m_boards(boards), m_settings(std::move(settings)), m_output(std::move(output))
{
}

void Loader::print(std::string_view text)
{
    if (m_output.console)
        m_output.console(text);
}

void Loader::log(std::string_view text)
{
    print(text);
    if (m_output.productLog)
        m_output.productLog(text);
}

void Loader::event(int kind, uint32_t id, const std::string& text)
{
    m_boards.reportEvent(kind, id, text);
}

int Loader::fail()
{
    print(formatText("\n%s Base System download failed.\n", kProductName));
    print("\nLook up the exact cause of the failure in the NT Event Viewer.");
    print("\n");
    return kExitFailure;
}

int Loader::run(const std::vector<std::string>& arguments)
{
    const OptionsOutcome parsed = parseLoaderOptions(arguments);
    if (parsed.kind == OptionsOutcome::Kind::Help) {
        print(loaderUsage());
        return kExitFailure;
    }
    if (parsed.kind == OptionsOutcome::Kind::Error) {
        print(parsed.message);
        print(loaderUsage());
        return fail();
    }
    const LoaderOptions& options = parsed.options;
    print(formatText("\n%s Base System Downloader", kProductName));

    const uint32_t count = m_boards.getNumDevices();
    if (count == 0) {
        // Nothing was loaded: that is a failure, not an empty success.
        log("\nERROR: No devices found in system.");
        event(KWXIF_EVENT_ERROR, kEventAborted, "QLPCLOAD aborted due to errors.");
        return fail();
    }
    std::vector<Board> boards;
    uint32_t totalChannels = 0;
    uint32_t timeSlots = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Board board;
        board.serial = m_boards.getUniqueIdentifier(i);
        board.channels = m_boards.getNumChannels(board.serial);
        if (m_boards.getProductId(board.serial, &board.kind) != KWXIF_SUCCESS)
            board.kind = 0;
        totalChannels += board.channels;
        timeSlots += board.kind == KWX_KIND_KWMR ? board.channels * kKwmrSlotsPerChannel : board.channels;
        boards.push_back(board);
    }

    if (m_boards.configGetSystem(&m_system) != KWX_SUCCESS) {
        log("\n    Could not retrieve system configuration.");
        return fail();
    }

    print("\nCurrent options:\n");
    print(formatText("\n    Downloading integration specific firmware from %s.", m_settings.installRoot));
    print(m_settings.abortLoadOnError ? "\n    Load will fail on error (No partial load)."
                                      : "\n    Load will continue on error (Partial load will occur).");
    std::vector<Board> selected;
    if (!options.boardSerialText) {
        print("\n    Loading all devices.");
        selected = boards;
    } else {
        const auto serial = parseSerialText(*options.boardSerialText);
        const uint32_t index = serial ? m_boards.getDeviceIndex(*serial) : KWXIF_NONE;
        const auto found = std::find_if(boards.begin(), boards.end(), [&](const Board& b) { return serial && b.serial == *serial; });
        if (index == KWXIF_NONE || found == boards.end()) {
            log(formatText("\n ERROR: Invalid device identifier #%s.", *options.boardSerialText));
            log("\n    ERROR: Invalid parameter(s).");
            return fail();
        }
        selected.push_back(*found);
    }

    m_files.useFlash = options.flashFile.has_value();
    m_files.useFpga = options.loadFpga;
    m_files.useApplication = options.loadApplication;
    if (m_files.useFlash)
        m_files.flash = resolveFile(m_settings.installRoot, options.flashFile->empty() ? kDefaultBootCode : *options.flashFile);
    m_files.application = resolveFile(m_settings.installRoot, options.applicationFile.value_or(std::string(kDefaultApplication)));
    m_files.fpga = options.fpgaFile;

    if (m_files.useApplication && m_system.busSpeed > kMaxSlotAssignerBusSpeed) {
        // The configuration store takes 8.192 MHz, scqlpc does not: say so before it matters.
        log(formatText("\n    WARNING: Bus speed %ld is not supported by scqlpc; no channel will get a voice-bus time slot.",
                       m_system.busSpeed));
        event(KWXIF_EVENT_WARNING, kEventBusSpeedUnsupported,
              formatText("QLPCLOAD Warning - Bus speed %ld is not supported by scqlpc. No time slots assigned.",
                         m_system.busSpeed));
    }

    print(formatText("\nDownloading firmware to %s adapter(s).", std::to_string(selected.size())));
    bool anyFailed = false;
    for (const Board& board : selected) {
        if (loadBoard(board) == KWXIF_SUCCESS)
            continue;
        anyFailed = true;
        if (m_settings.abortLoadOnError) {
            for (const Board& other : selected) {
                uint32_t code = 0, data = 0;
                (void)m_boards.reset(other.serial, KWXIF_RESET_WARM, &code, &data);
            }
            print("\n");
            event(KWXIF_EVENT_ERROR, kEventAborted, "QLPCLOAD aborted due to errors.");
            log("\nQLPCLOAD aborted due to errors.");
            return fail();
        }
    }

    if (m_files.useApplication)
        registerTimeSlots(timeSlots);
    // A registration with the voice-bus start-up that failed is not among the failures the
    // load's result counts in its description; it is counted here all the same, since the bus
    // would start without this system's slots and nothing else would say so.
    anyFailed = anyFailed || m_registrationFailed;

    if (anyFailed) {
        log(formatText("\n%s Base System download completed with errors.\nNumber of channels: %d\n", kProductName,
                       totalChannels));
        event(KWXIF_EVENT_ERROR, kEventLoadResult,
              formatText("QLPCLOAD Completed With Errors - Number channels: %ld.", totalChannels));
    } else {
        print(formatText("\n%s Base System download completed successfully.\nNumber of channels: %d\n", kProductName,
                         totalChannels));
        if (m_files.useFlash)
            event(KWXIF_EVENT_INFORMATION, kEventLoadResult, formatText("QLPCLOAD Success - Flash Updated %s.", m_files.flash));
        event(KWXIF_EVENT_INFORMATION, kEventLoadResult,
              formatText("QLPCLOAD Success - Number channels: %ld.", totalChannels));
    }
    return kExitSuccess;
}

uint32_t Loader::loadBoard(const Board& board)
{
    const std::string text = m_boards.serialText(board.serial);
    // One loader at a time per board: a second one waits for the first, or leaves the board to
    // it when the wait runs out.
    const std::shared_ptr<void> held = m_boards.holdBoard(board.serial);
    if (!held) {
        log(formatText("\n    Board #%s: Another qlpcload is loading this board; it was left to that one.", text));
        return kBoardFailed;
    }
    const uint32_t logicalId = m_boards.configGetDevId(board.serial);
    KWX_DevConfig devConfig{};
    if (m_boards.configGetDevCfg(logicalId, &devConfig) != KWX_SUCCESS) {
        log(formatText("\n    Board #%s: Could not retrieve device configuration.", text));
        return kBoardFailed;
    }
    KWX_DevStatus devStatus{};
    if (m_boards.configGetDevStatus(logicalId, &devStatus) != KWX_SUCCESS) {
        log(formatText("\n    Board #%s: Could not retrieve device status.", text));
        return kBoardFailed;
    }
    if (!devStatus.present) {
        log(formatText("\n    Board #%s: Device is not found in system.", text));
        return kBoardFailed;
    }
    uint32_t passed = 0, code = 0, data = 0;
    if (m_boards.getStartupResults(board.serial, &passed, &code, &data) != KWXIF_SUCCESS) {
        log(formatText("\n    Board #%s: Could not retrieve POST results.", text));
        return kBoardFailed;
    }
    if (!passed) {
        log(formatText("\n    Board #%s: POST failed - Code 0x%lX Data 0x%lX.", text, code, data));
        return kBoardFailed;
    }

    // The library leaves the state unwritten when it fails: start from "unknown", which resets.
    uint32_t state = KWXIF_STATE_UNKNOWN, substate = 0;
    const uint32_t statusResult = m_boards.getStatus(board.serial, &state, &substate);
    if (statusResult != KWXIF_SUCCESS)
        log(formatText("\n    Board #%s: Could not retrieve board status.", text));
    if (statusResult != KWXIF_SUCCESS || state != KWXIF_STATE_BOOTED) {
        uint32_t resetCode = 0, resetData = 0;
        const uint32_t reset = m_boards.reset(board.serial, KWXIF_RESET_WARM, &resetCode, &resetData);
        if (reset != KWXIF_SUCCESS) {
            log(formatText("\n*** Error - Reset Failed on Board #%s", text));
            return reset;
        }
    }

    uint32_t loadResult = KWXIF_SUCCESS;
    if (m_files.useFlash) {
        log(formatText("\n    Board #%s: Programming flash with boot image: %s", text, m_files.flash));
        loadResult = m_boards.writeBootCode(board.serial, m_files.flash);
        if (loadResult != KWXIF_SUCCESS)
            event(KWXIF_EVENT_ERROR, kEventFlashFailed,
                  formatText("Failed to download flash image to board #%s. Code %ld.", text, loadResult));
    }
    const uint32_t fpgaResult = m_files.useFpga ? loadLogic(board, text) : KWXIF_SUCCESS;
    if (m_files.useApplication)
        loadResult = startApplication(board, text, devConfig);

    if (statusResult != KWXIF_SUCCESS)
        return statusResult;
    if (fpgaResult != KWXIF_SUCCESS)
        return fpgaResult;
    return loadResult;
}

uint32_t Loader::loadLogic(const Board& board, const std::string& text)
{
    const std::string folder = resolveFile(m_settings.installRoot, "pbx/" + std::string(m_system.pbxTypeText,
                                                                                           strnlen(m_system.pbxTypeText, KWX_PBX_TEXT_SIZE)) + "/bin");
    const std::string file = resolveFile(folder, m_files.fpga.value_or(std::string(board.kind == KWX_KIND_KWMR ? kDefaultKwmrLogic : kDefaultLogic)));
    print(formatText("\n    Board #%s: Loading Lca image: %s", text, file));
    // The library writes the mask only when the logic was started: until then no port loaded.
    uint32_t loadedPorts = 0;
    const uint32_t code = m_boards.loadFpgas(board.serial, file, &loadedPorts);
    std::string report;
    if (code != KWXIF_SUCCESS) {
        log(formatText("\n    Failed to download lca image to board #%s. Code %ld.", text, code));
        report = formatText("Failed to download lca image to board #%s. Code %ld.\r\n", text, code);
    }
    uint32_t result = KWXIF_SUCCESS;
    const uint32_t ports = std::min<uint32_t>(m_boards.getNumChannels(board.serial), KWX_MAX_PORTS);
    for (uint32_t port = 0; port < ports; ++port) {
        if (loadedPorts & (1u << port))
            continue;
        result = kBoardFailed;
        report += formatText("FPGA Port %ld Board #%s failed to load.\r\n", port, text);
        log(formatText("\n    FPGA Port %ld Board #%s failed to load.", port, text));
    }
    // One entry for the board, whether the download or some ports failed.
    if (!report.empty())
        event(KWXIF_EVENT_ERROR, kEventLogicFailed, report);
    return result;
}

uint32_t Loader::startApplication(const Board& board, const std::string& text, const KWX_DevConfig& devConfig)
{
    print(formatText("\n    Board #%s: Loading application image: %s", text, m_files.application));
    const uint32_t parameter = m_system.pbxType | (m_system.rolmModel << kRolmModelShift);
    const uint32_t code = m_boards.runApplication(board.serial, m_files.application, parameter);
    if (code != KWXIF_SUCCESS) {
        event(KWXIF_EVENT_ERROR, kEventApplicationFailed,
              formatText("Failed to download program image on board #%s. Code %ld.", text, code));
        return code;
    }

    platform::base::ByteWriter setup;
    setup.u16(static_cast<uint16_t>(devConfig.timing))
        .u16(static_cast<uint16_t>(m_system.busSpeed))
        .u16(static_cast<uint16_t>(m_system.pcmTranslation))
        .u16(kBusSetupEnable)
        .u16(kBusSetupReserved)
        .u16(static_cast<uint16_t>(m_system.busType))
        .u16(static_cast<uint16_t>(devConfig.busTermination));
    std::vector<uint8_t> data = setup.take();
    uint32_t length = static_cast<uint32_t>(data.size());
    uint32_t status = 0;
    const uint32_t sent = m_boards.sendCommandV(board.serial, kVoiceBusSetupCommand, data.data(), &length,
                                                kVoiceBusSetupTimeoutMs, &status);
    // A board whose voice bus is not set up cannot carry audio: that is a failed load.
    if (sent != KWXIF_SUCCESS || status != KWX_SUCCESS) {
        log(formatText("\n    Board #%s: Voice bus set-up failed. Code %ld Status %ld.", text, sent, status));
        return kBoardFailed;
    }
    return KWXIF_SUCCESS;
}

void Loader::registerTimeSlots(uint32_t timeSlots)
{
    if (!m_settings.voiceConfigFolder || !m_settings.voiceProgramsFolder)
        return;
    SlotRegistrationPaths paths;
    paths.configFolder = *m_settings.voiceConfigFolder;
    paths.programFolder = *m_settings.voiceProgramsFolder;
    paths.slotAssigner = resolveFile(m_settings.installRoot, kSlotAssignerSource);
    const auto registered = registerSlotAssigner(paths, timeSlots, m_system.busSpeed);
    if (!registered) {
        m_registrationFailed = true;
        log(formatText("\n    ERROR: Could not register scqlpc with the voice-bus start-up: %s",
                       platform::base::systemMessage(registered.error())));
    }
}

} // namespace tools::load
