#pragma once

// KWXNTIF: the device-interface library. The only user-mode code that opens the board driver's
// devices: it finds the boards by serial number, moves board, channel and voice-bus commands,
// events and trace records, runs the firmware download steps, keeps the system and board
// configuration in the registry, controls the board-load service and writes the system event
// log. Every function is a plain exported function; importers bind them by the ordinals of
// ntif/Ordinals.h.
//
// Two families of results: the board functions (KWXIF_) return the KWXIF codes below (0 is
// success); the configuration and service functions (KWX_) return the native API's 16-bit
// codes (101 success). No function throws.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KWXNTIF_API __attribute__((visibility("default")))

// --- KWXIF result codes ------------------------------------------------------------------------
#define KWXIF_SUCCESS 0u
#define KWXIF_UNKNOWN_BOARD 1u  // no open board has this serial number
#define KWXIF_DATA_TOO_LONG 2u  // command data longer than 100 bytes
#define KWXIF_NO_RESOURCES 3u  // no memory for the request, or no completion event
#define KWXIF_REQUEST_FAILED 4u  // refused, failed, or not complete within its time-out
#define KWXIF_WAIT_CANCELLED 5u  // the event wait ended without an event
#define KWXIF_WAIT_TIMEOUT 6u  // the event or trace wait timed out
#define KWXIF_SELF_TEST_FAILED 7u  // the reset completed but the board reported a self-test failure
#define KWXIF_FILE_OR_SELECTOR 8u  // a firmware file could not be read, or an unknown selector

// --- KWX_ result codes (the native API's table) ------------------------------------------------
#define KWX_SUCCESS 101u
#define KWX_NO_SUCH_BOARD 107u
#define KWX_CHANNEL_NOT_FOUND 110u
#define KWX_WRITE_FAILED 114u
#define KWX_OUT_OF_RANGE 136u

// The largest command data, in bytes.
#define KWXIF_MAX_COMMAND_DATA 100
// The data of a trace record, in bytes.
#define KWXIF_TRACE_DATA_SIZE 96
// The invalid serial number / logical id.
#define KWXIF_NONE 0xFFFFFFFFu

// Board kinds (KWXIF_GetProductId, KWX_DevVersion).
#define KWX_KIND_KWX 0x3000u
#define KWX_KIND_KWMR 0x3100u

// Board states of KWXIF_GetStatus.
#define KWXIF_STATE_UNKNOWN 0u
#define KWXIF_STATE_BOOT_FAILED 1u
#define KWXIF_STATE_STARTING 2u
#define KWXIF_STATE_BOOTED 3u
#define KWXIF_STATE_RUNNING 4u

// Reset modes of KWXIF_Reset.
#define KWXIF_RESET_HOLD 0u
#define KWXIF_RESET_SELF_TEST 1u
#define KWXIF_RESET_WARM 2u

// The operation selectors of KWXIF_DebugMem, shared with the maintenance console and the trace
// monitor. Guard numbers rather than small integers, so a stray value is never taken for one.
#define KWXIF_MEM_WRITE_DRAM 0x4D57D7A1u
#define KWXIF_MEM_READ_DRAM 0x4D52D7A2u
#define KWXIF_MEM_READ_FLASH 0x4D52F1A3u

// Kinds of KWXIF_ReportEvent.
#define KWXIF_EVENT_INFORMATION 0u
#define KWXIF_EVENT_WARNING 1u
#define KWXIF_EVENT_ERROR 2u

// States of KWX_GetServiceStatus.
#define KWX_SERVICE_STOPPED 0u
#define KWX_SERVICE_START_PENDING 1u
#define KWX_SERVICE_STOP_PENDING 2u
#define KWX_SERVICE_RUNNING 3u
#define KWX_SERVICE_CONTINUE_PENDING 4u
#define KWX_SERVICE_PAUSE_PENDING 5u
#define KWX_SERVICE_PAUSED 6u

#define KWX_MAX_BOARDS 32
#define KWX_MAX_PORTS 16

// One entry of the board table (nine words).
typedef struct KWX_DEVICE_ENTRY {
    uint32_t valid;          // 1: the board has a configuration key
    uint32_t serialNumber;
    uint32_t numberOfPorts;
    uint32_t timing;         // 0 slave, 1 master, 2 armed
    uint32_t busTermination; // 1 enabled
    uint32_t present;        // 1: found in this process
    uint32_t physicalId;     // unit n of "\\.\Tovex-n", or 0xFFFFFFFF
    uint32_t logicalId;      // or 0xFFFFFFFF
    uint32_t deviceHandle;   // 0: not open
} KWX_DEVICE_ENTRY;

#define KWX_PBX_TEXT_SIZE 32

// The system record (72 bytes), copied whole across the interface.
typedef struct KWX_SystemConfig {
    uint32_t pbxType;         // 1, 2, 4 to 8
    uint32_t busType;         // 1 SCbus, 2 H100
    uint32_t busSpeed;        // 0 2.048 MHz, 1 4.096 MHz, 2 8.192 MHz
    uint32_t pcmTranslation;  // 0 or 1
    char pbxTypeText[KWX_PBX_TEXT_SIZE];
    int32_t referenceMaster;  // board logical id, -1 none
    uint32_t abortLoadOnError;
    uint32_t autoMasterAssign;
    uint32_t rolmModel;       // 0 not Rolm, 1 8000, 2 9751, 3 other
    uint32_t reserved[2];     // passed back unchanged
} KWX_SystemConfig;

typedef struct KWX_DevConfig {
    uint32_t timing;         // 0 to 2
    uint32_t busTermination; // 0 or 1
} KWX_DevConfig;

typedef struct KWX_DevStatus {
    uint32_t serialNumber;
    uint32_t unitNumber;     // physical id, 0xFFFFFFFF when not present
    uint32_t numberOfPorts;
    uint32_t present;
} KWX_DevStatus;

typedef struct KWX_DevVersion {
    uint32_t items[6];       // words 1 to 6 of the board's configuration block
    uint32_t boardKind;      // KWX_KIND_KWX or KWX_KIND_KWMR
} KWX_DevVersion;

// --- configuration (ordinals 1-15) -------------------------------------------------------------
KWXNTIF_API uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel);
KWXNTIF_API uint32_t KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port);
KWXNTIF_API uint32_t KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config);
KWXNTIF_API uint32_t KWX_ConfigGetDevId(uint32_t serial);
KWXNTIF_API uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status);
KWXNTIF_API uint32_t KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version);
KWXNTIF_API uint32_t KWX_ConfigGetNumDevices(void);
KWXNTIF_API uint32_t KWX_ConfigGetNumPorts(void);
KWXNTIF_API uint32_t KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status);
KWXNTIF_API uint32_t KWX_ConfigGetSystem(KWX_SystemConfig* config);
KWXNTIF_API uint32_t KWX_ConfigRemoveDevice(uint32_t serial);
KWXNTIF_API uint32_t KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel);
KWXNTIF_API uint32_t KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config);
KWXNTIF_API uint32_t KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId);
KWXNTIF_API uint32_t KWX_ConfigSetSystem(const KWX_SystemConfig* config);

// --- the board-load service (16-18) ------------------------------------------------------------
KWXNTIF_API uint32_t KWX_GetServiceStatus(uint32_t* state);
KWXNTIF_API uint32_t KWX_StartService(void);
KWXNTIF_API uint32_t KWX_StopService(void);

// --- boards, commands and events (19-29, 31, 32, 37, 39, 41) -----------------------------------
KWXNTIF_API uint32_t KWXIF_GetNumDevices(void);
KWXNTIF_API uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId);
KWXNTIF_API uint32_t KWXIF_SendCommandC(uint32_t serial, uint32_t port, uint32_t command, void* data,
                                        uint32_t* length, uint32_t timeoutMs, uint32_t* status);
KWXNTIF_API uint32_t KWXIF_SendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length,
                                        uint32_t timeoutMs, uint32_t* status);
KWXNTIF_API uint32_t KWXIF_SendCommandB(uint32_t serial, uint32_t command, void* data, uint32_t* length,
                                        uint32_t timeoutMs, uint32_t* status);
KWXNTIF_API uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate);
KWXNTIF_API uint32_t KWXIF_GetEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data,
                                    uint32_t timeoutMs);
KWXNTIF_API uint32_t KWXIF_InitEventQueue(uint32_t serial, uint32_t port);
KWXNTIF_API uint32_t KWXIF_CancelGetEvent(uint32_t serial, uint32_t port);
KWXNTIF_API uint32_t KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs);
KWXNTIF_API uint32_t KWXIF_GetStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data);
KWXNTIF_API uint32_t KWXIF_GetProductId(uint32_t serial, uint32_t* kind);
KWXNTIF_API uint32_t KWXIF_GetNumChannels(uint32_t serial);
KWXNTIF_API uint32_t KWXIF_GetDeviceIndex(uint32_t serial);
KWXNTIF_API uint32_t KWXIF_DebugMem(uint32_t serial, uint32_t selector, uint32_t address, void* buffer,
                                    uint32_t length);
KWXNTIF_API uint32_t KWXIF_GetDriverVersion(uint32_t serial, uint32_t* version);

// --- firmware download, reset and self-test (30, 34-36, 38) ------------------------------------
KWXNTIF_API uint32_t KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data);
KWXNTIF_API uint32_t KWXIF_RunApplication(uint32_t serial, const char* file, uint32_t parameter);
KWXNTIF_API uint32_t KWXIF_LoadFpgas(uint32_t serial, const char* file, uint32_t* answer);
KWXNTIF_API uint32_t KWXIF_WriteBootCode(uint32_t serial, const char* file);
KWXNTIF_API uint32_t KWXIF_RunPOST(uint32_t serial, uint32_t* code, uint32_t* data);

// --- the system event log (33) -----------------------------------------------------------------
// Formats at most 1024 characters and writes them as the one string of event `eventId` of the
// source "qlpcload"; 0 when written, 4 when not.
KWXNTIF_API uint32_t KWXIF_ReportEvent(int kind, uint32_t eventId, const char* format, ...);

// --- serial text (40) --------------------------------------------------------------------------
// The board's serial text (eight characters, nine for numbers above 999999) in a buffer of the
// calling thread, overwritten by its next call.
KWXNTIF_API const char* KWX_SerialNumberToString(uint32_t serial);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(KWX_DEVICE_ENTRY) == 36, "nine words");
static_assert(sizeof(KWX_SystemConfig) == 72, "the system record is 72 bytes");
static_assert(sizeof(KWX_DevStatus) == 16 && sizeof(KWX_DevConfig) == 8 && sizeof(KWX_DevVersion) == 28);
#endif
