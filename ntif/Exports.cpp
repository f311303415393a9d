// The library's exports: each finds the process's instance (made on first use) and forwards.
// Nothing thrown inside passes an export: a failure becomes the function's failure result.

#include <cstdarg>
#include <cstring>

#include "ntif/KWXNTIF.h"
#include "ntif/Library.h"
#include "ntif/SerialNumber.h"
#include "ntif/ServiceControl.h"
#include "driver/include/TovexIoctl.h"
#include "platform/base/Format.h"

using ntif::Library;

namespace {

template<typename Call>
uint32_t guarded(uint32_t failure, Call&& call) noexcept
{
    try {
        return call(Library::process());
    } catch (...) {
        return failure;
    }
}

constexpr uint32_t kBoardFailure = KWXIF_REQUEST_FAILED;
constexpr uint32_t kConfigFailure = KWX_WRITE_FAILED;
// Big enough for the longest serial text and its zero.
constexpr size_t kSerialTextBuffer = 16;

} // namespace

extern "C" {

uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetChannelMap(logicalId, port, channel); });
}

uint32_t KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetChannelOwner(channel, logicalId, port); });
}

uint32_t KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetDevCfg(logicalId, config); });
}

uint32_t KWX_ConfigGetDevId(uint32_t serial)
{
    return guarded(KWXIF_NONE, [&](Library& l) { return l.configGetDevId(serial); });
}

uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetDevStatus(logicalId, status); });
}

uint32_t KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetDevVersion(logicalId, version); });
}

uint32_t KWX_ConfigGetNumDevices(void)
{
    // The first call of a process has just enumerated in making the instance: once is enough.
    try {
        bool attachedNow = false;
        Library& library = Library::process(&attachedNow);
        return attachedNow ? library.getNumDevices() : library.configGetNumDevices();
    } catch (...) {
        return 0;
    }
}

uint32_t KWX_ConfigGetNumPorts(void)
{
    return guarded(0, [&](Library& l) { return l.configGetNumPorts(); });
}

uint32_t KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status)
{
    return guarded(KWX_NO_SUCH_BOARD, [&](Library& l) { return l.configGetPortStatus(logicalId, port, status); });
}

uint32_t KWX_ConfigGetSystem(KWX_SystemConfig* config)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configGetSystem(config); });
}

uint32_t KWX_ConfigRemoveDevice(uint32_t serial)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configRemoveDevice(serial); });
}

uint32_t KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configSetChannelMap(logicalId, port, channel); });
}

uint32_t KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configSetDevCfg(logicalId, config); });
}

uint32_t KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configSetDevId(serial, logicalId); });
}

uint32_t KWX_ConfigSetSystem(const KWX_SystemConfig* config)
{
    return guarded(kConfigFailure, [&](Library& l) { return l.configSetSystem(config); });
}

uint32_t KWX_GetServiceStatus(uint32_t* state)
{
    try {
        return ntif::getServiceStatus(state);
    } catch (...) {
        return kConfigFailure;
    }
}

uint32_t KWX_StartService(void)
{
    try {
        return ntif::startService();
    } catch (...) {
        return kConfigFailure;
    }
}

uint32_t KWX_StopService(void)
{
    try {
        return ntif::stopService();
    } catch (...) {
        return kConfigFailure;
    }
}

uint32_t KWXIF_GetNumDevices(void)
{
    return guarded(0, [&](Library& l) { return l.getNumDevices(); });
}

uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId)
{
    return guarded(KWXIF_NONE, [&](Library& l) { return l.getUniqueIdentifier(logicalId); });
}

uint32_t KWXIF_SendCommandC(uint32_t serial, uint32_t port, uint32_t command, void* data, uint32_t* length,
                            uint32_t timeoutMs, uint32_t* status)
{
    return guarded(kBoardFailure, [&](Library& l) {
        return l.sendPortCommand(serial, port, command, data, length, timeoutMs, status);
    });
}

uint32_t KWXIF_SendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                            uint32_t* status)
{
    return guarded(kBoardFailure, [&](Library& l) {
        return l.sendCommand(serial, driver::kCommandKindVoiceBus, driver::kBoardChannelId, command, data, length,
                             timeoutMs, status);
    });
}

uint32_t KWXIF_SendCommandB(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                            uint32_t* status)
{
    return guarded(kBoardFailure, [&](Library& l) {
        return l.sendCommand(serial, driver::kCommandKindChannel, driver::kBoardChannelId, command, data, length,
                             timeoutMs, status);
    });
}

uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getStatus(serial, state, substate); });
}

uint32_t KWXIF_GetEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getEvent(serial, port, code, data, timeoutMs); });
}

uint32_t KWXIF_InitEventQueue(uint32_t serial, uint32_t port)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.initEventQueue(serial, port); });
}

uint32_t KWXIF_CancelGetEvent(uint32_t serial, uint32_t port)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.cancelGetEvent(serial, port); });
}

uint32_t KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getTraceEvent(serial, buffer, length, timeoutMs); });
}

uint32_t KWXIF_GetStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getStartupResults(serial, passed, code, data); });
}

uint32_t KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.reset(serial, mode, code, data); });
}

uint32_t KWXIF_GetProductId(uint32_t serial, uint32_t* kind)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getProductId(serial, kind); });
}

uint32_t KWXIF_GetNumChannels(uint32_t serial)
{
    return guarded(0, [&](Library& l) { return l.getNumChannels(serial); });
}

uint32_t KWXIF_ReportEvent(int kind, uint32_t eventId, const char* format, ...)
{
    char text[ntif::kMaxEventText + 1] = {};
    va_list args;
    va_start(args, format);
    // Bounded: the texts come from the boards and the files as much as from the callers.
    const int written = platform::base::formatToBufferV(text, ntif::kMaxEventText, format, args);
    va_end(args);
    (void)written;
    text[ntif::kMaxEventText] = '\0';
    return guarded(kBoardFailure, [&](Library& l) {
        return l.reportEvent(static_cast<ntif::EventKind>(kind), eventId, text) ? KWXIF_SUCCESS : kBoardFailure;
    });
}

uint32_t KWXIF_RunApplication(uint32_t serial, const char* file, uint32_t parameter)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.runApplication(serial, file, parameter); });
}

uint32_t KWXIF_LoadFpgas(uint32_t serial, const char* file, uint32_t* answer)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.loadFpgas(serial, file, answer); });
}

uint32_t KWXIF_WriteBootCode(uint32_t serial, const char* file)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.writeBootCode(serial, file); });
}

uint32_t KWXIF_GetDeviceIndex(uint32_t serial)
{
    return guarded(KWXIF_NONE, [&](Library& l) { return l.getDeviceIndex(serial); });
}

uint32_t KWXIF_RunPOST(uint32_t serial, uint32_t* code, uint32_t* data)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.runPost(serial, code, data); });
}

uint32_t KWXIF_DebugMem(uint32_t serial, uint32_t selector, uint32_t address, void* buffer, uint32_t length)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.debugMem(serial, selector, address, buffer, length); });
}

const char* KWX_SerialNumberToString(uint32_t serial)
{
    thread_local char text[kSerialTextBuffer];
    try {
        const std::string value = ntif::serialText(serial);
        const size_t kept = std::min(value.size(), sizeof(text) - 1);
        std::memcpy(text, value.data(), kept);
        text[kept] = '\0';
    } catch (...) {
        text[0] = '\0';
    }
    return text;
}

uint32_t KWXIF_GetDriverVersion(uint32_t serial, uint32_t* version)
{
    return guarded(kBoardFailure, [&](Library& l) { return l.getDriverVersion(serial, version); });
}

} // extern "C"
