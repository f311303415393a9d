#pragma once

// The TSP device interface (libhsk.so): what the service provider calls to drive the emulated
// sets of the boards. Every function returns TSDI_SUCCESS (0) or TSDI_FAILURE (1); TSDI_Query
// also returns TSDI_NO_CARRIER (2) when a carrier query finds no carrier. `channel` is the 0-based
// line index. The Windows interface's 32-bit unsigned long is uint32_t here.
//
// Each started channel reports its set's events as tsdi_event_packet messages on the pipe
// "\\.\pipe\evtpipe" + channel, paced by the events "dataAvailEvt" + channel (set after each
// packet) and "dataReadEvt" + channel (the reader sets it after each read attempt). Those events
// are objects of the process that loads this library, so the reader lives in that process.
//
// TSDI_Query answers by writing a packet on the caller's thread: a caller that is also the pipe's
// reader, with a packet still unread, would wait for itself. Ask from another thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSDI_SUCCESS 0
#define TSDI_FAILURE 1
#define TSDI_NO_CARRIER 2

// DSP kinds of TSDI_StartSystem.
#define TSDI_DSP_CORVANE 1
#define TSDI_DSP_NORTEL 2

// Packet classes and class-1 codes.
#define TSDI_CC_EVENT 1
#define TSDI_DSP_EVENT 2
#define TSDI_VOICE_STATE 1
#define TSDI_RINGER_ENABLE 2
#define TSDI_RINGER_DISABLE 3
#define TSDI_LAMP_RAW 4
#define TSDI_DISPLAY_TEXT 5
#define TSDI_DISPLAY_CLEAR 6
#define TSDI_CALL_STATUS 7
#define TSDI_FAILURE_EVENT 8
#define TSDI_HOOKSTATE 9
#define TSDI_MWI_COMPLETE 10
#define TSDI_DIAL_COMPLETE 11
#define TSDI_CARRIER_LINE 12
#define TSDI_CHAN_INFO 13
#define TSDI_SK_ENABLE 14
#define TSDI_SK_DISABLE 15

// What a TSDI_FAILURE_EVENT says failed.
#define TSDI_FAIL_HOOK 1
#define TSDI_FAIL_DIAL 2
#define TSDI_FAIL_MWI 3

// Class-2 codes.
#define TSDI_CALLP_BUSY 1
#define TSDI_CALLP_CONNECT 2
#define TSDI_CALLP_ANSWERMACHINE 3
#define TSDI_CALLP_FAX 4
#define TSDI_CALLP_DATAMODEM 5
#define TSDI_CALLP_ERROR 6
#define TSDI_CALLP_TERMINATED 7
#define TSDI_CALLP_ERROR_TONE 8
#define TSDI_CALLP_REORDER 9
#define TSDI_CALLP_CONNECT_CAD_BREAK 10
#define TSDI_TONE_RINGBACK 11
#define TSDI_TONE_COMPLETE 12
#define TSDI_DIALTONE 13
#define TSDI_DISCONNECT_TONE_1 14
#define TSDI_DISCONNECT_TONE_2 15
#define TSDI_SILENCE 16
#define TSDI_DTMF 17
#define TSDI_DTMF_DIAL_COMPLETE 18
#define TSDI_CALLP_SIT 19
#define TSDI_CONFIRMATION_TONE 20
#define TSDI_PAGER_TONE 21

// TSDI_Query events.
#define TSDI_QUERY_CARRIER 1
#define TSDI_QUERY_VOICE 2
#define TSDI_QUERY_LAMP 3
#define TSDI_QUERY_RINGER 4
#define TSDI_QUERY_SK 5

// TSDI_SetHookState states.
#define TSDI_OFFHOOK 0
#define TSDI_ONHOOK 1

// TSDI_SetMessageWaiting states.
#define TSDI_MWI_OFF 0
#define TSDI_MWI_ON 1

// TSDI_ConfigTimeslot operations.
#define TSDI_SET_XMIT 1
#define TSDI_SET_RCV 2
#define TSDI_UNSET_XMIT 3
#define TSDI_UNSET_RCV 4
#define TSDI_GET_XMIT 5

// TSDI_DSPGenerateTone types.
#define TSDI_DTMF_TYPE 1
#define TSDI_TONE_TYPE 2

// TSDI_SetParm parameters with a meaning of their own here.
#define TSDI_PARM_DIAL_PAUSE 1
#define TSDI_PARM_CHANNEL_2 2
#define TSDI_PARM_MWI 10

// The longest texts the native calls carry.
#define TSDI_MAX_DIALSTRING_LEN 40 // a dial string is sent with at most 39 characters
#define TSDI_MAX_EXTENSION_LEN 20  // a message-waiting extension holds at most 19
#define TSDI_MAX_FAC_LENGTH 16     // a facility code of tsdi_mwi_info_tag (with its zero)

#define TSDI_DEBUG_CHANNELS 96

#pragma pack(push, 1)

typedef struct tsdi_channel_info_tag {
    uint32_t dwChannelIndex;
    uint32_t dwChannelID;
    uint8_t reserved[8];
    char16_t szSwitchName[51];
    char16_t szPhoneName[51];
    char16_t szIntegration[52];
} tsdi_channel_info_tag;

typedef struct tsdi_tone_info_tag {
    uint32_t f1, f2;    // Hz; f2 = 0: a single tone
    uint32_t on, off;   // 10 ms units
    uint32_t rep;       // repetitions
    uint32_t f1d, f2d;  // deviations, Hz
    uint32_t ond, offd; // deviations of on and off
} tsdi_tone_info_tag;

typedef struct tsdi_beep_info_tag {
    uint32_t fq1, fq2;
    int32_t am1, am2; // dB
} tsdi_beep_info_tag;

typedef struct tsdi_mwi_info_tag {
    char16_t szMWIonCode[16];
    char16_t szMWIoffCode[16];
    uint32_t dwParm200; // native parameter 200 (method 0)
    uint32_t dwParm201; // native parameter 201 (method 0)
    uint32_t dwMethod;  // 0 the two parameters, 1 the two facility codes
} tsdi_mwi_info_tag;

#pragma pack(pop)

#ifdef __cplusplus
#define TSDI_NOEXCEPT noexcept
#else
#define TSDI_NOEXCEPT
#endif

uint32_t TSDI_StartSystem(uint16_t* pNumOfChannels, uint32_t* lpdwDSP) TSDI_NOEXCEPT;
uint32_t TSDI_StopSystem(void) TSDI_NOEXCEPT;
uint32_t TSDI_GetChanInfo(uint32_t channel, tsdi_channel_info_tag* pchan_info) TSDI_NOEXCEPT;
uint32_t TSDI_StartChannel(uint32_t channel) TSDI_NOEXCEPT;
uint32_t TSDI_StopChannel(uint32_t channel) TSDI_NOEXCEPT;
uint32_t TSDI_BlockEvents(uint32_t channel, int32_t mode) TSDI_NOEXCEPT;
uint32_t TSDI_PressButton(uint32_t channel, uint32_t dwButton) TSDI_NOEXCEPT;
uint32_t TSDI_PressSoftKeyButton(uint32_t channel, uint32_t dwButtonID, uint32_t dwSoftKey) TSDI_NOEXCEPT;
uint32_t TSDI_SetHookState(uint32_t channel, uint32_t dwState) TSDI_NOEXCEPT;
uint32_t TSDI_Query(uint32_t channel, uint32_t dwEvent, void* pdata) TSDI_NOEXCEPT;
uint32_t TSDI_Dial(uint32_t channel, const char* pDialStr) TSDI_NOEXCEPT;
uint32_t TSDI_GetDisplay(uint32_t channel, char* buffer, uint32_t len) TSDI_NOEXCEPT;
uint32_t TSDI_SetMessageWaiting(uint32_t channel, uint32_t dwButton, const char16_t* ext,
                                uint32_t state) TSDI_NOEXCEPT;
uint32_t TSDI_ConfigTimeslot(uint32_t channel, uint32_t op, uint32_t* dwTimeSlot) TSDI_NOEXCEPT;
uint32_t TSDI_SetParm(uint32_t channel, uint32_t dwParm, void* pdwValue) TSDI_NOEXCEPT;
uint32_t TSDI_DSPDial(uint32_t channel, const char* pDialStr) TSDI_NOEXCEPT;
uint32_t TSDI_DSPCpDetectEnable(uint32_t channel, uint32_t dwFreqEnable, uint32_t dwToneEnable) TSDI_NOEXCEPT;
uint32_t TSDI_DSPSetTone(uint32_t channel, uint32_t dwType, const tsdi_tone_info_tag* pToneInfo) TSDI_NOEXCEPT;
uint32_t TSDI_DSPSetBeep(uint32_t channel, const tsdi_beep_info_tag* pBeepInfo) TSDI_NOEXCEPT;
uint32_t TSDI_DSPGenerateTone(uint32_t channel, uint32_t dwType, uint32_t dwData) TSDI_NOEXCEPT;
uint32_t TSDI_DSPGenerateBeep(uint32_t channel, uint32_t dwDuration) TSDI_NOEXCEPT;
uint32_t TSDI_SetDebugState(const int32_t* values, int32_t global) TSDI_NOEXCEPT;
uint32_t TSDI_SetDebugStateEx(const uint32_t* masks, uint32_t global) TSDI_NOEXCEPT;
uint32_t TSDI_SetLineBaseID(uint32_t baseID) TSDI_NOEXCEPT;

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(tsdi_channel_info_tag) == 324);
static_assert(sizeof(tsdi_tone_info_tag) == 36);
static_assert(sizeof(tsdi_beep_info_tag) == 16);
static_assert(sizeof(tsdi_mwi_info_tag) == 76);
#endif
