#pragma once

// What the configuration manager, the carrier monitor, the trace monitor and the maintenance
// console use of the device-interface library KWXNTIF: one virtual per function, with the
// library's own names, types and result codes. A program's main hands a LibraryKwxDevice (the
// exports themselves) to its windows; their tests hand a scripted FakeKwxDevice
// (admin/common/testing).

#include <cstdint>
#include <memory>
#include <string>

#include "ntif/KWXNTIF.h"

namespace admin {

class KwxDevice {
public:
    virtual ~KwxDevice();

    // --- configuration (KWX_: 101 success) -------------------------------------------------------
    virtual uint32_t KWX_ConfigGetNumDevices() = 0;
    virtual uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) = 0;
    virtual uint32_t KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) = 0;
    virtual uint32_t KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config) = 0;
    virtual uint32_t KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version) = 0;
    virtual uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel) = 0;
    virtual uint32_t KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel) = 0;
    virtual uint32_t KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port) = 0;
    virtual uint32_t KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId) = 0;
    virtual uint32_t KWX_ConfigRemoveDevice(uint32_t serial) = 0;
    virtual uint32_t KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status) = 0;
    virtual uint32_t KWX_ConfigGetSystem(KWX_SystemConfig* config) = 0;
    virtual uint32_t KWX_ConfigSetSystem(const KWX_SystemConfig* config) = 0;
    // The board's serial text, copied at once out of the library's buffer.
    virtual std::string KWX_SerialNumberToString(uint32_t serial) = 0;

    // --- the board-load service (KWX_) -----------------------------------------------------------
    virtual uint32_t KWX_GetServiceStatus(uint32_t* state) = 0;
    virtual uint32_t KWX_StartService() = 0;
    virtual uint32_t KWX_StopService() = 0;

    // --- boards (KWXIF_: 0 success) --------------------------------------------------------------
    virtual uint32_t KWXIF_GetNumDevices() = 0;
    virtual uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId) = 0;
    virtual uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate) = 0;
    virtual uint32_t KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs) = 0;
    virtual uint32_t KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* data1, uint32_t* data2) = 0;
    virtual uint32_t KWXIF_RunPOST(uint32_t serial, uint32_t* data1, uint32_t* data2) = 0;
    virtual uint32_t KWXIF_DebugMem(uint32_t serial, uint32_t operation, uint32_t address, void* buffer,
                                    uint32_t length) = 0;
};

// The library's exports.
class LibraryKwxDevice final : public KwxDevice {
public:
    uint32_t KWX_ConfigGetNumDevices() override;
    uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) override;
    uint32_t KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) override;
    uint32_t KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config) override;
    uint32_t KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version) override;
    uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel) override;
    uint32_t KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel) override;
    uint32_t KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port) override;
    uint32_t KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId) override;
    uint32_t KWX_ConfigRemoveDevice(uint32_t serial) override;
    uint32_t KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status) override;
    uint32_t KWX_ConfigGetSystem(KWX_SystemConfig* config) override;
    uint32_t KWX_ConfigSetSystem(const KWX_SystemConfig* config) override;
    std::string KWX_SerialNumberToString(uint32_t serial) override;
    uint32_t KWX_GetServiceStatus(uint32_t* state) override;
    uint32_t KWX_StartService() override;
    uint32_t KWX_StopService() override;
    uint32_t KWXIF_GetNumDevices() override;
    uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId) override;
    uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate) override;
    uint32_t KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs) override;
    uint32_t KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* data1, uint32_t* data2) override;
    uint32_t KWXIF_RunPOST(uint32_t serial, uint32_t* data1, uint32_t* data2) override;
    uint32_t KWXIF_DebugMem(uint32_t serial, uint32_t operation, uint32_t address, void* buffer,
                            uint32_t length) override;
};

// The board's serial text (KWX_SerialNumberToString), copied at once.
std::string serialText(uint32_t serial);
// The board's name in the tools: its number and serial text, "%ld-%s" ("1-QL000202").
std::string boardName(long number, uint32_t serial);
// A native-API or device-interface result as the tools show it: "<call>: <mnemonic> <text>".
std::string resultText(const std::string& call, uint32_t code);

} // namespace admin
