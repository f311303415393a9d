#include "admin/common/KwxDevice.h"

#include "api/qlpcapi.h"
#include "platform/base/Format.h"

namespace admin {

KwxDevice::~KwxDevice() = default;

uint32_t LibraryKwxDevice::KWX_ConfigGetNumDevices() { return ::KWX_ConfigGetNumDevices(); }
uint32_t LibraryKwxDevice::KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status)
{
    return ::KWX_ConfigGetDevStatus(logicalId, status);
}
uint32_t LibraryKwxDevice::KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config)
{
    return ::KWX_ConfigGetDevCfg(logicalId, config);
}
uint32_t LibraryKwxDevice::KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config)
{
    return ::KWX_ConfigSetDevCfg(logicalId, config);
}
uint32_t LibraryKwxDevice::KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version)
{
    return ::KWX_ConfigGetDevVersion(logicalId, version);
}
uint32_t LibraryKwxDevice::KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel)
{
    return ::KWX_ConfigGetChannelMap(logicalId, port, channel);
}
uint32_t LibraryKwxDevice::KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel)
{
    return ::KWX_ConfigSetChannelMap(logicalId, port, channel);
}
uint32_t LibraryKwxDevice::KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port)
{
    return ::KWX_ConfigGetChannelOwner(channel, logicalId, port);
}
uint32_t LibraryKwxDevice::KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId)
{
    return ::KWX_ConfigSetDevId(serial, logicalId);
}
uint32_t LibraryKwxDevice::KWX_ConfigRemoveDevice(uint32_t serial) { return ::KWX_ConfigRemoveDevice(serial); }
uint32_t LibraryKwxDevice::KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status)
{
    return ::KWX_ConfigGetPortStatus(logicalId, port, status);
}
uint32_t LibraryKwxDevice::KWX_ConfigGetSystem(KWX_SystemConfig* config) { return ::KWX_ConfigGetSystem(config); }
uint32_t LibraryKwxDevice::KWX_ConfigSetSystem(const KWX_SystemConfig* config)
{
    return ::KWX_ConfigSetSystem(config);
}
std::string LibraryKwxDevice::KWX_SerialNumberToString(uint32_t serial) { return serialText(serial); }
uint32_t LibraryKwxDevice::KWX_GetServiceStatus(uint32_t* state) { return ::KWX_GetServiceStatus(state); }
uint32_t LibraryKwxDevice::KWX_StartService() { return ::KWX_StartService(); }
uint32_t LibraryKwxDevice::KWX_StopService() { return ::KWX_StopService(); }
uint32_t LibraryKwxDevice::KWXIF_GetNumDevices() { return ::KWXIF_GetNumDevices(); }
uint32_t LibraryKwxDevice::KWXIF_GetUniqueIdentifier(uint32_t logicalId)
{
    return ::KWXIF_GetUniqueIdentifier(logicalId);
}
uint32_t LibraryKwxDevice::KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate)
{
    return ::KWXIF_GetStatus(serial, state, substate);
}
uint32_t LibraryKwxDevice::KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs)
{
    return ::KWXIF_GetTraceEvent(serial, buffer, length, timeoutMs);
}
uint32_t LibraryKwxDevice::KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* data1, uint32_t* data2)
{
    return ::KWXIF_Reset(serial, mode, data1, data2);
}
uint32_t LibraryKwxDevice::KWXIF_RunPOST(uint32_t serial, uint32_t* data1, uint32_t* data2)
{
    return ::KWXIF_RunPOST(serial, data1, data2);
}
uint32_t LibraryKwxDevice::KWXIF_DebugMem(uint32_t serial, uint32_t operation, uint32_t address, void* buffer,
                                          uint32_t length)
{
    return ::KWXIF_DebugMem(serial, operation, address, buffer, length);
}

std::string serialText(uint32_t serial)
{
    const char* text = ::KWX_SerialNumberToString(serial);
    return text ? std::string(text) : std::string();
}

std::string boardName(long number, uint32_t serial)
{
    return platform::base::formatText("%ld-%s", number, serialText(serial));
}

std::string resultText(const std::string& call, uint32_t code)
{
    const auto status = static_cast<QL_RETURN_STATUS_T>(code);
    const char* mnemonic = ql_get_err_mnemonic(status);
    const char* text = ql_get_err_str(status);
    return call + ": " + (mnemonic ? mnemonic : "") + " " + (text ? text : "");
}

} // namespace admin
