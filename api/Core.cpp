// System start and release, channel start, close and release, and the system information calls.

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "api/Answers.h"
#include "api/Call.h"
#include "api/productlog/ProductLog.h"
#include "ntif/KWXNTIF.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/VersionInfo.h"
#include "platform/registry/Key.h"

namespace api {

namespace {

constexpr uint16_t kChannelCommand = 71;
constexpr size_t kChannelCommandSize = 4;
constexpr uint16_t kFirmwareInfoCommand = 77;
constexpr uint32_t kBoardNotFoundEvent = 4110;
// How long a close keeps cancelling a wait that is on its way to the driver: 2 s at most.
constexpr std::chrono::milliseconds kCloseCancelPause{5};
constexpr std::string_view kSdkValue = "SDK";
constexpr std::string_view kLoaderProgram = "bin/qlpcload";
constexpr std::string_view kLoaderVersionPath = "\\StringFileInfo\\040904B0\\FileVersion";
constexpr const char* kUnknownVersion = "Unknown";
constexpr uint32_t kHalfWordBits = 16;
constexpr uint32_t kHalfWordMask = 0xFFFF;

// Two starts at once would each build their tables from a half-done enumeration; they take turns.
std::mutex g_startLock;

// The system writes some counts as 16 bits into a caller's UINT_T: programs pass pointers to
// 16-bit variables there, which a 32-bit write would overrun.
void store16(void* out, uint32_t value)
{
    const uint16_t low = static_cast<uint16_t>(value);
    std::memcpy(out, &low, sizeof low);
}

// A text into a caller's buffer of `size` bytes, cut to size - 1 and terminated.
void storeText(char* out, size_t size, std::string_view text)
{
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

QL_RETURN_STATUS_T sendChannelCommand(const Target& channel)
{
    uint8_t data[kChannelCommandSize];
    platform::base::ByteWriter writer(kChannelCommandSize);
    writer.u32(channel.port);
    std::memcpy(data, writer.bytes().data(), sizeof data);
    return sendCommand(boardOf(channel), CommandKind::Phone, kChannelCommand, data);
}

Tables enumerateBoards()
{
    Tables tables;
    const uint32_t count = std::min<uint32_t>(KWX_ConfigGetNumDevices(), kMaxBoards);
    for (uint32_t i = 0; i < count; ++i) {
        BoardEntry& board = tables.boards[i];
        board.serial = KWXIF_GetUniqueIdentifier(i);
        KWX_DevStatus status{};
        if (KWX_ConfigGetDevStatus(i, &status) == KWX_SUCCESS) {
            board.ports = status.numberOfPorts;
            tables.totalPorts += status.numberOfPorts;
            if (!status.present)
                KWXIF_ReportEvent(KWXIF_EVENT_ERROR, kBoardNotFoundEvent, "Board #%09ld can not be found in the system.",
                                  board.serial);
        }
        uint32_t state = KWXIF_STATE_UNKNOWN;
        uint32_t substate = 0;
        if (KWXIF_GetStatus(board.serial, &state, &substate) == KWXIF_SUCCESS && state == KWXIF_STATE_RUNNING) {
            board.usable = 1;
            board.portMask = substate;
        }
    }
    tables.numberOfBoards = count;
    return tables;
}

// A port's channel number claims the channel; where two ports claim the same one, the port met
// last (highest board, then highest port) keeps it.
void buildChannelMap(Tables& tables)
{
    for (uint32_t board = 0; board < tables.numberOfBoards; ++board) {
        for (uint32_t port = 0; port < kPortsScanned; ++port) {
            uint32_t channel = 0;
            if (KWX_ConfigGetChannelMap(board, port, &channel) != KWX_SUCCESS || !SystemTables::inRange(channel))
                continue;
            // A channel number two ports carry is a configuration fault: the later port wins
            // (as the map has always been built), and the start says so, naming both.
            const ChannelEntry earlier = tables.channels[channel];
            if (earlier.board != kNone)
                ApiLog::instance().logf(LogLevel::System, QL_BAD_CHAN, 0,
                                        "ql_sys_reset channel %d is on board %d port %d and board %d port %d; the "
                                        "latter keeps it",
                                        channel, earlier.board, earlier.port, board, port);
            tables.channels[channel] = ChannelEntry{board, port};
        }
    }
}

std::string sdkVersion()
{
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, productlog::kConfigurationKey);
    if (key.ok()) {
        auto value = key->readString(kSdkValue);
        if (value.ok())
            return *value;
    }
    return kUnknownVersion;
}

std::string loaderVersion()
{
    std::string path = productlog::installRoot();
    path += '/';
    path += kLoaderProgram;
    auto info = platform::base::VersionInfo::readFile(path);
    if (!info.ok())
        return kUnknownVersion;
    return info->query(kLoaderVersionPath).value_or(kUnknownVersion);
}

// Cancels the port's event wait until `left` counts no wait: a wait that had passed its open
// check but not reached the driver when a cancel went out would otherwise block for good. Such
// a wait reaches the driver within moments (or fails, the driver service gone), so the cancel
// goes out again until the count is zero, with no fixed bound.
void cancelCountedWaits(const Target& target, const std::function<uint32_t()>& left)
{
    (void)KWXIF_CancelGetEvent(target.serial, target.port);
    while (left() != 0) {
        std::this_thread::sleep_for(kCloseCancelPause);
        (void)KWXIF_CancelGetEvent(target.serial, target.port);
    }
}

} // namespace

} // namespace api

using namespace api;

extern "C" {

QL_RETURN_STATUS_T ql_sys_reset(UINT_T mode, UINT_T* pUnused, UINT_T* pNumChannels)
{
    ApiLog::instance().readSettings();
    Call call(LogLevel::System, 0, "ql_sys_reset");
    ApiLog::instance().logf(LogLevel::System, 0, 0, "ql_sys_reset %d 0x%llX 0x%llX", mode,
                            reinterpret_cast<uintptr_t>(pUnused), reinterpret_cast<uintptr_t>(pNumChannels));
    if (!pNumChannels)
        return call.leave(QL_BAD_PARM);
    if (mode != QL_SYSTEM_MODE)
        return call.leave(QL_BAD_MODE);

    std::lock_guard start(g_startLock);
    Tables tables = enumerateBoards();
    if (tables.numberOfBoards != 0)
        buildChannelMap(tables);
    // The channels close with the tables they belong to: their waits still running on the
    // replaced boards' ports are cancelled there.
    SystemTables& current = SystemTables::instance();
    std::vector<std::pair<uint32_t, Target>> waits;
    for (uint32_t channel = 1; channel <= kMaxChannels; ++channel) {
        Target old;
        if (current.waiting(channel) != 0 && current.mapChannel(channel, old) == QL_OK)
            waits.emplace_back(channel, old);
    }
    current.replace(tables);
    for (const auto& [channel, old] : waits)
        cancelCountedWaits(old, [&current, channel = channel] { return current.waiting(channel); });
    if (tables.numberOfBoards == 0)
        return call.leave(QL_NO_BOARD);
    store16(pNumChannels, tables.totalPorts);
    return call.leave(QL_OK, platform::base::formatText("ql_sys_reset numchans=%d", tables.totalPorts));
}

QL_RETURN_STATUS_T ql_sys_release(void)
{
    Call call(LogLevel::System, 0, "ql_sys_release");
    call.enterBare();
    ApiLog::instance().log(LogLevel::System, 0, 0, "fcn_close_driver");
    SystemTables::instance().closeAll();
    return call.leave(QL_OK);
}

QL_RETURN_STATUS_T ql_init_chan(UINT_T channel)
{
    Call call(LogLevel::Channel, channel, "ql_init_chan");
    call.enter("%d", channel);
    Target target;
    if (const QL_RETURN_STATUS_T mapped = SystemTables::instance().mapChannel(channel, target); mapped != QL_OK)
        return call.leave(mapped);
    if (const QL_RETURN_STATUS_T result = sendChannelCommand(target); result != QL_OK)
        return call.leave(result);
    // A wait left from an earlier use of the port ends, and events of that use are dropped.
    if (const QL_RETURN_STATUS_T result = queueResult(KWXIF_CancelGetEvent(target.serial, target.port));
        result != QL_OK)
        return call.leave(result);
    if (const QL_RETURN_STATUS_T result = queueResult(KWXIF_InitEventQueue(target.serial, target.port));
        result != QL_OK)
        return call.leave(result);
    SystemTables::instance().setOpen(channel, true);
    return call.leave(QL_OK);
}

QL_RETURN_STATUS_T ql_close_chan(UINT_T channel)
{
    Call call(LogLevel::Channel, channel, "ql_close_chan");
    call.enter("%d", channel);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    const QL_RETURN_STATUS_T result = sendChannelCommand(target);
    SystemTables& tables = SystemTables::instance();
    // The channel is closed for the caller whatever the board answered: a board reset or gone
    // fails command 71, and a channel left open then would take a later wait of the caller's (who
    // is done with it) onto a port that may never answer again. The result is still the
    // command's, so the caller learns that the board did not take the close.
    // Closed first, so no new wait starts, then every wait already counted in is cancelled.
    tables.setOpen(channel, false);
    cancelCountedWaits(target, [&] { return tables.waiting(channel); });
    (void)KWXIF_InitEventQueue(target.serial, target.port);
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_chan_release(UINT_T channel)
{
    Call call(LogLevel::Channel, channel, "ql_chan_release");
    call.enter("%d", channel);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    // The channel stays open: the waits begun before the release are cancelled, and a wait
    // begun after it (the caller's event thread waiting again) is left to run.
    SystemTables& tables = SystemTables::instance();
    const uint32_t round = tables.newWaitRound(channel);
    cancelCountedWaits(target, [&] { return tables.waitingIn(channel, round); });
    (void)KWXIF_InitEventQueue(target.serial, target.port);
    return call.leave(sendChannelCommand(target));
}

QL_RETURN_STATUS_T ql_get_drv_stat(UINT_T* pNumberOfBoards)
{
    Call call(LogLevel::System, 0, "ql_get_drv_stat");
    if (!pNumberOfBoards) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("0x%llX", reinterpret_cast<uintptr_t>(pNumberOfBoards));
    const uint32_t boards = SystemTables::instance().numberOfBoards();
    store16(pNumberOfBoards, boards);
    return call.leave(boards == 0 ? QL_NO_BOARD : QL_OK);
}

QL_RETURN_STATUS_T ql_get_drv_ver(UINT_T* pMajor, UINT_T* pMinor)
{
    Call call(LogLevel::System, 0, "ql_get_drv_ver");
    if (!pMajor || !pMinor) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enterBare();
    Target board;
    QL_RETURN_STATUS_T result = QL_NO_BOARD;
    uint32_t version = 0;
    if (SystemTables::instance().board(0, board))
        result = commandResult(KWXIF_GetDriverVersion(board.serial, &version));
    if (result != QL_OK) {
        *pMajor = kHalfWordMask;
        *pMinor = kHalfWordMask;
    } else {
        *pMajor = version >> kHalfWordBits;
        *pMinor = version & kHalfWordMask;
    }
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_ver_info(UINT_T board, char* pSdkVer, char* pLoaderVer, QL_FW_INFO* pInfo)
{
    Call call(LogLevel::Board, board, "ql_get_ver_info");
    if (!pSdkVer || !pLoaderVer || !pInfo) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", board);
    storeText(pSdkVer, QL_SDK_VERSION_SIZE, sdkVersion());
    storeText(pLoaderVer, QL_LOADER_VERSION_SIZE, loaderVersion());
    Target target;
    if (!SystemTables::instance().board(board, target))
        return call.leave(QL_NO_BOARD);
    uint8_t data[kFirmwareInfoSize] = {};
    const QL_RETURN_STATUS_T result = sendCommand(target, CommandKind::Phone, kFirmwareInfoCommand, data);
    if (result == QL_OK)
        *pInfo = decodeFirmwareInfo(data);
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_int_vec(UINT_T* pIntVect)
{
    Call call(LogLevel::System, 0, "ql_get_int_vec");
    if (!pIntVect) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enterBare();
    *pIntVect = 0;
    return call.leave(QL_OK);
}

QL_RETURN_STATUS_T kwx_get_channel_info(UINT_T channel, KWX_CHANNEL_INFO* info)
{
    Call call(LogLevel::Channel, channel, "kwx_get_channel_info");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    uint32_t kind = 0;
    const QL_RETURN_STATUS_T result = commandResult(KWXIF_GetProductId(target.serial, &kind));
    if (result == QL_OK)
        info->product_id = kind;
    return call.leave(result);
}

QL_RETURN_STATUS_T kwx_get_device_info(UINT_T board, KWX_DEVICE_INFO* info)
{
    Call call(LogLevel::Board, board, "kwx_get_device_info");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", board);
    Target target;
    if (!SystemTables::instance().board(board, target))
        return call.leave(QL_NO_BOARD);
    uint32_t kind = 0;
    const QL_RETURN_STATUS_T result = commandResult(KWXIF_GetProductId(target.serial, &kind));
    if (result == QL_OK)
        info->product_id = kind;
    return call.leave(result);
}

} // extern "C"
