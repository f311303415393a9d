#pragma once

// qlpcapi: the application interface of the emulated phones. An application starts the system
// (ql_sys_reset), opens channels by their channel numbers 1 to 512 (ql_init_chan), drives each
// channel's phone with one board command per call, waits for the channel's phone events
// (ql_get_event) and turns result and event codes into texts.
//
// Every call returns a 16-bit result, QL_OK (101) on success; a required pointer that is null
// gives QL_BAD_PARM (136); a channel outside 1 to 512, or one without a usable port, gives
// QL_BAD_CHAN (110); a channel that is not open QL_CHAN_NOT_READY (131). Output records are
// written only when the call returns QL_OK. No call throws.
//
// Binding: the plain names below are the library's exports; programs that bind by number use the
// import numbering of api/Ordinals.h.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLPCAPI_EXPORT __attribute__((visibility("default")))

// --- the interface's types ---------------------------------------------------------------------
typedef uint16_t QL_RETURN_STATUS_T;
typedef uint32_t UINT_T;   // the system's 32-bit unsigned int
typedef uint16_t USHORT_T;
typedef uint32_t ULONG_T;  // the system's long is 32 bits
typedef int32_t LONG_T;
typedef uint16_t WORD_T;
typedef int32_t INT_T;

// --- result codes ------------------------------------------------------------------------------
#define QL_PK_FAIL 33
#define QL_OK 101
#define QL_CMD_ERROR 102
#define QL_INVALID_REQUEST 103
#define QL_BD_FAIL 104
#define QL_NO_DRVR 105
#define QL_SYS_STOPPED 106
#define QL_NO_BOARD 107
#define QL_BAD_APP 108
#define QL_INV_STRING 109
#define QL_BAD_CHAN 110
#define QL_BUSY 111
#define QL_BAD_STATE 112
#define QL_BAD_KEY 113
#define QL_FAIL 114
#define QL_BAD_LIGHT 115
#define QL_BAD_DISP 116
#define QL_BAD_INT 117
#define QL_BAD_MODE 118
#define QL_BAD_VOLUME 119
#define QL_NO_CPID 120
#define QL_NOTIMP 121
#define QL_SYS_BUSY 122
#define QL_DOS_ERROR 123
#define QL_TIMEOUT 124
#define QL_FILE_READ_ERROR 125
#define QL_API_FAILURE 126
#define QL_API_TIMEOUT 127
#define QL_QUEUE_EMPTY 128
#define QL_STOP 129
#define QL_CHANNEL_BUSY 130
#define QL_CHAN_NOT_READY 131
#define QL_NO_CARRIER 132
#define QL_BAD_TIMEOUT 134
#define QL_BAD_CPID_PARMS 135
#define QL_BAD_PARM 136
#define QL_BAD_VALUE 137
#define QL_FILE_COPY_ERROR 138
#define QL_SC_OPEN_FAIL 301
#define QL_SC_INIT_FAIL 302
#define QL_SC_INV_CLOCK_MODE 303
#define QL_SC_INV_CLOCK_SPEED 304
#define QL_SC_INV_XLATE_MODE 305
#define QL_SC_CLKWD_FAIL 307
#define QL_SC_INV_CHANNEL 308
#define QL_SC_INV_BEARER_CH 309
#define QL_SC_INV_NUMTS 310
#define QL_SC_INV_EXTTS 311
#define QL_SC_SETXMIT_FAIL 312
#define QL_SC_GETXMIT_FAIL 313
#define QL_SC_LISTEN_FAIL 314
#define QL_SC_UNLISTEN_FAIL 315
#define QL_SC_BC_NOT_XMITTING 316

// --- event codes (ql_get_event) -----------------------------------------------------------------
// QL_PK_FAIL (33) and QL_FAIL (114) are event codes as well as results.
#define QL_INV_NUMBER 1
#define QL_ANSWER 2
#define QL_CALL_BUSY 3
#define QL_INTERCEPT 4
#define QL_SILENCE 5
#define QL_CHAN_REL 6
#define QL_CHAN_REL_FAIL 7
#define QL_DROP_OK 8
#define QL_DROP_FAIL 9
#define QL_HOLD_OK 10
#define QL_HOLD_FAIL 11
#define QL_PARK_OK 12
#define QL_PARK_FAIL 13
#define QL_ON_HK_STATE 14
#define QL_OFF_HK_STATE 15
#define QL_DISP_STABLE 16
#define QL_DISP_TIMEOUT 17
#define QL_KEY_PRESS 18
#define QL_KEY_TIMEOUT 19
#define QL_LIGHT_CHANGE 20
#define QL_LIGHT_TIMEOUT 21
#define QL_XFER_FAIL 22
#define QL_XFER_OK 23
#define QL_MWI_FAIL 24
#define QL_MWI_OK 25
#define QL_ON_HK 26
#define QL_OFF_HK 27
#define QL_RING_DETECTED 28
#define QL_DIAL_OK 29
#define QL_DIAL_FAIL 30
#define QL_LC_OFF 31
#define QL_LC_ON 32
#define QL_PK_OK 34
#define QL_COMP_XFER_FAIL 35
#define QL_COMP_XFER_OK 36
#define QL_LIGHT_DARK 37
#define QL_LIGHT_STEADY 38
#define QL_LIGHT_FLASH 39
#define QL_LIGHT_WINK 40
#define QL_LIGHT_BLINK 41
#define QL_DIAL_VOICE_BOARD 42
#define QL_ABORT_XFER_FAIL 45
#define QL_ABORT_XFER_OK 46
#define QL_LINE_NOT_SEIZED 48
#define QL_GLARE 49
#define QL_LOSS_CARRIER 50
#define QL_GAIN_CARRIER 51
#define QL_CLEAR_DISPLAY 52
#define QL_CW_CHG 53
#define QL_WAIT_DISP_OK 54
#define QL_WAIT_DISP_TIMEOUT 55
#define QL_MISC_LIGHT_CHANGE 56
#define KWX_PHONE_HOOK_OFF 500
#define KWX_PHONE_HOOK_ON 501
#define KWX_VOICE_ACTIVE 502
#define KWX_VOICE_INACTIVE 503
#define KWX_BUTTON_PRESS 504
#define KWX_BUTTON_RELEASE 505
#define QL_LIGHT_STEADY_RED 4134
#define QL_LIGHT_FLASH_RED 4135
#define QL_LIGHT_WINK_RED 4136
#define QL_LIGHT_BLINK_RED 4137

// Raw-mode events (ql_get_raw_evt_str), reported once raw mode is unlocked.
#define OSTREL_LAMP_OFF 400
#define OSTREL_LAMP_ON 401
#define OSTREL_LAMP_FLASH 402
#define OSTREL_LAMP_FLUTTER 403
#define OSTREL_LAMP_WINK 404
#define OSTREL_LAMP_FLICKER 405
#define OSTREL_LAMP_MISC1 406
#define OSTREL_VOICE_STATE 407
#define OSTREL_RINGER_ENABLE 408
#define OSTREL_RINGER_DISABLE 409
#define OSTREL_CALL_STATUS 410
#define OSTREL_CHAN_INFO 411
#define OSTREL_SK_BACKSPACE 412
#define OSTREL_SK_ADDHELD 413
#define OSTREL_SK_BACKTOHELD 414
#define OSTREL_SK_CONFERENCE 415
#define OSTREL_SK_HANGUP 416
#define OSTREL_SK_WAIT 417
#define OSTREL_SK_LEAVEMSG 418
#define OSTREL_SK_MESSAGING 419
#define OSTREL_SK_MUSICON 420
#define OSTREL_SK_MUSICOFF 421
#define OSTREL_SK_NEWCALL 422
#define OSTREL_SK_REDIAL 423
#define OSTREL_SK_RELEASE 424
#define OSTREL_SK_SPLIT 425
#define OSTREL_SK_TRADE 426
#define OSTREL_SK_TRANSCONF 427

// --- arguments ---------------------------------------------------------------------------------
#define QL_SYSTEM_MODE 80          // the one mode of ql_sys_reset
#define QL_WAIT_FOREVER (-1)       // ql_get_event's time-out without end
#define QL_MAX_CHANNELS 512
#define QL_MAX_BOARDS 32
#define QL_SDK_VERSION_SIZE 256    // the caller's buffer for ql_get_ver_info's SDK text
#define QL_LOADER_VERSION_SIZE 60  // ... and for the loader's version text

// ql_set_parm parameter numbers.
#define QL_PARM_CHANNEL_1 1
#define QL_PARM_CHANNEL_2 2
#define QL_PARM_INTERDIGIT_CHAR 100
#define QL_PARM_INTERDIGIT_DELAY 101
#define QL_PARM_PBX_TYPE2 102
#define QL_PARM_RAW_1 200
#define QL_PARM_RAW_2 201
#define QL_PARM_RAW_UNLOCK 0xFFFF

// ql_set_parm record scopes.
#define QL_PARM_SCOPE_BOARD 0
#define QL_PARM_SCOPE_CHANNEL 1

// ql_set_trace_mask flags.
#define QL_TRACE_BOARD 0x100   // send the board-trace mask to the board
#define QL_TRACE_LIBRARY 0x200 // set the library's own trace level and to-file switch

// kwx_get_channel_info / kwx_get_device_info board kinds.
#define KWX_PRODUCT_KWX 0x3000
#define KWX_PRODUCT_KWMR 0x3100

// --- records (little-endian, packed as the board gives them) -----------------------------------
#pragma pack(push, 1)

// Caller identification (command 6): texts as the board gives them, blank-padded; an absent
// number is all blanks.
typedef struct QL_CPID {
    char calling_number[20];
    char called_number[24];
    char reason;              // 'D': number withheld
    char reserved[3];
} QL_CPID;

// Extended caller identification (command 39, or spread from QL_CPID by ql_get_Xtended_cpid).
typedef struct QL_CPID_EX {
    char call_type;           // 'E' external, 'I' internal
    char int_called[12];
    char int_calling[12];
    char ext_called[24];
    char separator1;
    char ext_calling[24];
    char separator2;
    char trunk_group[10];
    char trunk_member[10];
    char reason;
} QL_CPID_EX;

typedef struct QL_CPID_PARMS {
    uint16_t aging;
    uint16_t max_extn_len;
    uint16_t min_extn_len;
    char leading_dn[20];
    char mwi_on[10];
    char mwi_off[16];
} QL_CPID_PARMS;

#define QL_DISPLAY_COLUMNS 40
#define QL_DISPLAY_ROW_SIZE 41

// Display (command 7): the cursor, then two rows of 40 characters. The header's order is the
// board's answer to this command (cursor column, row, then the last character); command 38
// answers its header in another order, kept as QL_DISPLAY_EX below.
typedef struct QL_DISPLAY {
    uint8_t cursor_column;
    uint8_t cursor_row;
    uint8_t reserved;
    uint8_t last_char;
    char row[2][QL_DISPLAY_COLUMNS];
} QL_DISPLAY;

// Display in two halves (command 38): the header, then four rows of 40 characters and a zero.
// Its header starts with the last character, then the row and the column: not QL_DISPLAY's
// order, as the board gives each.
typedef struct QL_DISPLAY_EX {
    uint8_t last_char;
    uint8_t current_row;
    uint8_t current_column;
    uint8_t reserved;
    char row[4][QL_DISPLAY_ROW_SIZE];
} QL_DISPLAY_EX;

// The set's dimensions (ql_get_phone_info, which answers QL_NOTIMP here): seven 16-bit fields.
typedef struct QL_PHONE_INFO {
    uint16_t num_apps;
    uint16_t num_app_lights;
    uint16_t num_blfs;
    uint16_t mwi;
    uint16_t num_disp_pages;
    uint16_t num_rows;
    uint16_t num_cols;
} QL_PHONE_INFO;

// The installation's raw-mode access code: the DWORD of this name in the configuration key
// "SOFTWARE\Tessaro Labs, Inc.\KWX\Configuration" of the protected values (`qlpcreg
// --protected`); a value of any other type refuses the unlock; 4193520 when it is missing.
#define QL_RAW_ACCESS_CODE_VALUE "RawAccessCode"

// Switch (PBX) information (command 76).
typedef struct QL_SWITCH_INFO {
    uint16_t integration_type;
    uint16_t switch_type;     // the Rolm model 1 to 3, 0xFFFF unknown
    uint16_t phone_set_code;
} QL_SWITCH_INFO;

// The data of command 75.
typedef struct QL_PARM_RECORD {
    uint16_t scope;           // QL_PARM_SCOPE_BOARD or QL_PARM_SCOPE_CHANNEL
    uint16_t parm;
    char character;
    uint8_t reserved[3];
    uint32_t value;
} QL_PARM_RECORD;

// Firmware information (command 77).
typedef struct QL_FW_INFO {
    uint32_t boot_version;
    char basesys_version[60];
    uint8_t lca_version;
    uint8_t host_cpld_version;
    uint8_t board_cpld_version;
    uint8_t reserved;
} QL_FW_INFO;

// Voice-bus device information (command 63).
typedef struct QL_CT_DEVINFO {
    uint32_t ct_prodid;
    uint8_t ct_devfamily;
    uint8_t ct_devmode;
    uint8_t ct_nettype;
    uint8_t ct_busmode;
    uint8_t ct_busencoding;
    uint8_t reserved[7];
} QL_CT_DEVINFO;

typedef struct KWX_CHANNEL_INFO {
    uint32_t product_id;
} KWX_CHANNEL_INFO;

typedef struct KWX_DEVICE_INFO {
    uint32_t product_id;
} KWX_DEVICE_INFO;

typedef struct KWX_PHONE_STATE {
    uint32_t hook_state;
} KWX_PHONE_STATE;

typedef struct KWX_VOICE_STATE {
    uint32_t voice_state;
} KWX_VOICE_STATE;

#pragma pack(pop)

// Time slots of the voice bus: the caller owns the record and its list. The calls that take a
// list accept exactly one slot.
typedef struct QL_SC_TSINFO {
    uint32_t sc_numts;
    uint32_t* sc_tsarrayp;
} QL_SC_TSINFO;

// --- system ------------------------------------------------------------------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_sys_reset(UINT_T mode, UINT_T* pUnused, UINT_T* pNumChannels);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_sys_release(void);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_init_chan(UINT_T channel);
// Closes the channel (command 71). The channel is closed for the caller whatever the command
// answers: a wait blocked in ql_get_event on it returns QL_STOP, and later calls on it answer as
// on a channel not open (129 for ql_get_event, 131 for the others) until ql_init_chan. When the
// board fails the command (reset or gone) the result is the board's all the same.
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_close_chan(UINT_T channel);
// Ends the channel's blocked wait (QL_STOP) and empties its queue; the channel stays open.
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_chan_release(UINT_T channel);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_drv_stat(UINT_T* pNumberOfBoards);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_drv_ver(UINT_T* pMajor, UINT_T* pMinor);
// Preconditions: pSdkVer holds QL_SDK_VERSION_SIZE bytes, pLoaderVer QL_LOADER_VERSION_SIZE.
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_ver_info(UINT_T board, char* pSdkVer, char* pLoaderVer,
                                                  QL_FW_INFO* pInfo);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_int_vec(UINT_T* pIntVect);
QLPCAPI_EXPORT QL_RETURN_STATUS_T kwx_get_channel_info(UINT_T channel, KWX_CHANNEL_INFO* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T kwx_get_device_info(UINT_T board, KWX_DEVICE_INFO* info);

// --- channel commands --------------------------------------------------------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_abort_xfer(UINT_T channel);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_complete_xfer(UINT_T channel);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_dial(UINT_T channel, char* dial_str);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_drop_call(UINT_T channel, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_cpid(UINT_T channel, UINT_T app, QL_CPID* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_Xtended_cpid(UINT_T channel, UINT_T app, QL_CPID_EX* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_cpid_ex(UINT_T channel, UINT_T app, QL_CPID_EX* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_display(UINT_T channel, UINT_T disp_num, QL_DISPLAY* display);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_display_ex(UINT_T channel, UINT_T disp_num, QL_DISPLAY_EX* display);
// The state is written as 16 bits.
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_light(UINT_T channel, UINT_T light, UINT_T button, UINT_T* state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_pbx_type(UINT_T channel, UINT_T* type);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mwi(UINT_T channel, unsigned char state, char* dn_str, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_detect_mask(UINT_T channel, UINT_T detection_mask, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_cpid_parms(UINT_T channel, QL_CPID_PARMS* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_key(UINT_T channel, UINT_T key);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_light(UINT_T channel, UINT_T light, UINT_T button, unsigned char state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_line_state(UINT_T channel, UINT_T app, unsigned char state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_ring_delay(UINT_T channel, UINT_T ring_delay);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_key_state(UINT_T channel, UINT_T key, ULONG_T time_out);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_xfer(UINT_T channel, char* dn_str, INT_T type, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_carrier_state(UINT_T channel, UINT_T* state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_press_key(UINT_T channel, UINT_T key);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_seize_line(UINT_T channel, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_wait_display(UINT_T channel, UINT_T disp_num, ULONG_T steady_time,
                                                  ULONG_T fn_time_out);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_line_state(UINT_T channel, unsigned char* state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_channel(UINT_T channel, UINT_T flag);
QLPCAPI_EXPORT QL_RETURN_STATUS_T kwx_get_phone_state(UINT_T channel, KWX_PHONE_STATE* state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T kwx_get_voice_state(UINT_T channel, KWX_VOICE_STATE* state);

// --- board commands ----------------------------------------------------------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_switch_info(UINT_T board, QL_SWITCH_INFO* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_interdigit_char(WORD_T board, char interdigit_char);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_interdigit_delay(UINT_T board, WORD_T interdigit_delay);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_trace_mask(UINT_T board, UINT_T flags, UINT_T to_file, UINT_T level);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_parm(UINT_T device, UINT_T parm, void* pData);

// --- not implemented (QL_NOTIMP) ---------------------------------------------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_call_out(UINT_T channel, char* dn_str, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_hold(UINT_T channel, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_park(UINT_T channel, UINT_T app);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_send_response(UINT_T channel, UINT_T app, UINT_T response);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_ringer(UINT_T channel, UINT_T state, UINT_T volume);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_phone_info(UINT_T channel, void* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_stable_display(UINT_T channel, UINT_T disp_num, ULONG_T steady_time,
                                                    ULONG_T fn_time_out);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_wait_key(UINT_T channel, UINT_T key, ULONG_T time_out);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_wait_light(UINT_T channel, UINT_T light, ULONG_T time_out);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_write_display(UINT_T channel, UINT_T disp_num, char* text);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_config_clock(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_dump_switch(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_query_output(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_query_switch_caps(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_reset_switch(UINT_T board);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_sample_input(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_set_output(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_set_trace(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_set_verify(UINT_T board, void* parms);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_mvip_tristate_switch(UINT_T board, void* parms);

// --- events ------------------------------------------------------------------------------------
// Waits for the channel's next event: QL_OK with its code and datum, QL_QUEUE_EMPTY when the
// time-out passes, QL_STOP when the channel is not open or the wait is cancelled by
// ql_init_chan, ql_close_chan or ql_chan_release. QL_WAIT_FOREVER waits without end; any other
// negative time-out gives QL_BAD_TIMEOUT. A caller that computes the time left of a longer wait
// clamps it at 0: a computed -1 is QL_WAIT_FOREVER.
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_event(UINT_T channel, USHORT_T* pEventCode, USHORT_T* pEventData,
                                               LONG_T timeout_milliseconds);

// --- voice bus ---------------------------------------------------------------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_scbus_config(UINT_T board, USHORT_T a, USHORT_T b, USHORT_T c, USHORT_T d);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_setxmitslot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_getctinfo(UINT_T board, QL_CT_DEVINFO* info);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_getxmitslot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_listen(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_unlisten(UINT_T channel, USHORT_T bearer_ch);

// --- raw mode (refused with QL_NOTIMP until ql_set_parm unlocks it) ----------------------------
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_light_raw(UINT_T channel, unsigned char id_low, unsigned char id_high,
                                                   USHORT_T* state);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_press_key_raw(UINT_T channel, unsigned char button, unsigned char type);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_set_detect_mask_raw(UINT_T channel, ULONG_T mask);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_ringer_state(UINT_T channel, USHORT_T* on, USHORT_T* mode,
                                                      USHORT_T* volume);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_voice_state(UINT_T channel, USHORT_T* active, USHORT_T* devices,
                                                     USHORT_T* volume);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_get_disp_sk(UINT_T channel, unsigned char soft_key, USHORT_T* position,
                                                 USHORT_T* value);
QLPCAPI_EXPORT QL_RETURN_STATUS_T ql_press_soft_key_raw(UINT_T channel, unsigned char position_low,
                                                        unsigned char position_high, unsigned char function);

// --- texts (static texts of the library; callable before ql_sys_reset) -------------------------
// An unknown code gets a text formatted in a buffer of the calling thread, which its next
// unknown code overwrites.
QLPCAPI_EXPORT char* ql_get_err_str(QL_RETURN_STATUS_T error_code);
QLPCAPI_EXPORT char* ql_get_err_mnemonic(QL_RETURN_STATUS_T error_code);
QLPCAPI_EXPORT char* ql_get_evt_str(USHORT_T event_code);
QLPCAPI_EXPORT char* ql_get_raw_evt_str(USHORT_T event_code);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(QL_CPID) == 48);
static_assert(sizeof(QL_CPID_EX) == 96);
static_assert(sizeof(QL_CPID_PARMS) == 52);
static_assert(sizeof(QL_DISPLAY) == 84);
static_assert(sizeof(QL_PHONE_INFO) == 14);
static_assert(sizeof(QL_DISPLAY_EX) == 168);
static_assert(sizeof(QL_SWITCH_INFO) == 6);
static_assert(sizeof(QL_PARM_RECORD) == 12);
static_assert(sizeof(QL_FW_INFO) == 68);
static_assert(sizeof(QL_CT_DEVINFO) == 16);
#endif
