/*
 * Turns numeric codes and states into the names the call log shows. Longer sets are arrays of
 * value and text that lookUp scans for an exact match, while two-state values go through twoValues
 * without a table. Both helpers take the text for an unknown value as their last argument, so a
 * caller gets a text for an unlisted number too and needs no error path. The tables are constant
 * and no function keeps state between calls.
 */
#include "samples/tablon/NameTables.h"

#include <array>
#include <string_view>

namespace tablon {

namespace {

struct Name {
    int32_t value;
    std::string_view text;
};

// Scans from the front, so the first of two entries with the same value would win. The match is
// exact, and the result is a copy the caller owns.
template<size_t N>
std::string lookUp(const std::array<Name, N>& table, int32_t value, std::string_view other)
{
    for (const auto& entry : table)
        if (entry.value == value)
            return std::string(entry.text);
    return std::string(other);
}

// The character whose 8-bit code is the value; a value beyond 8 bits names no character.
int32_t characterOf(int32_t value)
{
    // -1 equals none of the characters the callers compare with. 79 stays 79 and matches 'O',
    // while 335 (79 + 256) becomes -1 instead of wrapping round to 'O'.
    return (value >= 0 && value <= 0xFF) ? value : -1;
}

// The array size has to follow the number of entries. One entry too many does not compile, but a
// size left too large adds zeroed entries with an empty text, and code 0 would then return that
// empty text instead of the caller's unknown text.
constexpr std::array<Name, 37> kReturnCodes{{
    {101, "QL_OK"}, {102, "QL_CMD_ERROR"}, {103, "QL_INVALID_REQUEST"}, {104, "QL_BD_FAIL"},
    {105, "QL_NO_DRVR"}, {106, "QL_SYS_STOPPED"}, {107, "QL_NO_BOARD"}, {108, "QL_BAD_APP"},
    {109, "QL_INV_STRING"}, {110, "QL_BAD_CHAN"}, {111, "QL_BUSY"}, {112, "QL_BAD_STATE"},
    {113, "QL_BAD_KEY"}, {114, "QL_FAIL"}, {115, "QL_BAD_LIGHT"}, {116, "QL_BAD_DISP"},
    {117, "QL_BAD_INT"}, {118, "QL_BAD_MODE"}, {119, "QL_BAD_VOLUME"}, {120, "QL_NO_CPID"},
    {121, "QL_NOTIMP"}, {122, "QL_SYS_BUSY"}, {123, "QL_DOS_ERROR"}, {124, "QL_TIMEOUT"},
    {125, "QL_FILE_READ_ERROR"}, {126, "QL_API_FAILURE"}, {127, "QL_API_TIMEOUT"},
    {128, "QL_QUEUE_EMPTY"}, {129, "QL_STOP"}, {130, "QL_CHANNEL_BUSY"}, {131, "QL_CHAN_NOT_READY"},
    {132, "QL_NO_CARRIER"}, {133, "QL_PEB_IS_CONFIGED"}, {134, "QL_BAD_TIMEOUT"},
    {135, "QL_BAD_CPID_PARMS"}, {136, "QL_BAD_PARM"}, {137, "QL_BAD_VALUE"},
}};

constexpr std::array<Name, 56> kEventCodes{{
    {0, "EMPTY..."}, {1, "QL_INV_NUMBER"}, {2, "QL_ANSWER"}, {3, "QL_CALL_BUSY"},
    {4, "QL_INTERCEPT"}, {5, "QL_SILENCE"}, {6, "QL_CHAN_REL"}, {7, "QL_CHAN_REL_FAIL"},
    {8, "QL_DROP_OK"}, {9, "QL_DROP_FAIL"}, {10, "QL_HOLD_OK"}, {11, "QL_HOLD_FAIL"},
    {12, "QL_PARK_OK"}, {13, "QL_PARK_FAIL"}, {14, "QL_ON_HK_STATE"}, {15, "QL_OFF_HK_STATE"},
    {16, "QL_DISP_STABLE"}, {17, "QL_DISP_TIMEOUT"}, {18, "QL_KEY_PRESS"}, {19, "QL_KEY_TIMEOUT"},
    {20, "QL_LIGHT_CHANGE"}, {21, "QL_LIGHT_TIMEOUT"}, {22, "QL_XFER_FAIL"}, {23, "QL_XFER_OK"},
    {24, "QL_MWI_FAIL"}, {25, "QL_MWI_OK"}, {26, "QL_ON_HK"}, {27, "QL_OFF_HK"},
    {28, "QL_RING_DETECTED"}, {29, "QL_DIAL_OK"}, {30, "QL_DIAL_FAIL"}, {31, "QL_LC_OFF"},
    {32, "QL_LC_ON"}, {33, "QL_PK_FAIL"}, {34, "QL_PK_OK"}, {35, "QL_COMP_XFER_FAIL"},
    {36, "QL_COMP_XFER_OK"}, {37, "QL_LIGHT_DARK"}, {38, "QL_LIGHT_STEADY"}, {39, "QL_LIGHT_FLASH"},
    {40, "QL_LIGHT_WINK"}, {41, "QL_LIGHT_BLINK"}, {42, "QL_DIAL_VOICE_BOARD"},
    {43, "QL_DIAL_VOICE_BOARD_OK"}, {44, "QL_DIAL_VOICE_BOARD_FAIL"}, {45, "QL_ABORT_XFER_FAIL"},
    {46, "QL_ABORT_XFER_OK"}, {47, "QL_RB_CHANGE"}, {48, "QL_LINE_NOT_SEIZED"}, {49, "QL_GLARE"},
    {50, "QL_LOSS_CARRIER"}, {51, "QL_GAIN_CARRIER"}, {52, "QL_CLEAR_DISPLAY"}, {53, "QL_CW_CHG"},
    {54, "QL_WAIT_DISP_OK"}, {55, "QL_WAIT_DISP_TIMEOUT"},
}};

constexpr std::array<Name, 7> kPbxTypes{{
    {1, "QP_ATT"}, {2, "QP_ROLM"}, {3, "QP_NT_M1"}, {4, "QP_MITEL"}, {5, "QP_LUCENT_8400"},
    {6, "QP_OPTISET"}, {7, "QP_NEC"},
}};

// The keys are character codes, not small numbers: 'O' is the letter (79), not the digit zero
// (48). A state of 0 or 1 therefore finds nothing here.
constexpr std::array<Name, 5> kLightStates{{
    {'O', "QL_LT_OFF"}, {'S', "QL_LT_STEADY"}, {'F', "QL_LT_FLASH"}, {'W', "QL_LT_WINK"}, {'B', "QL_LT_BLINK"},
}};

constexpr std::array<Name, 7> kIntegrationTypes{{
    {1, "Lucent 4 Wire"}, {2, "Rolm"}, {3, "Nortel"}, {4, "Mitel"}, {5, "Lucent 2 Wire"},
    {6, "Hicom Optiset"}, {7, "NEC"},
}};

// The values lie 50 apart but are not ranges: 51 is found, 52 gives the caller's unknown text.
constexpr std::array<Name, 7> kSwitchPhoneTypes{{
    {1, "RP 400"}, {51, "Lucent 7434/7405"}, {101, "Nortel 2616"}, {151, "Mitel SS430"},
    {201, "Lucent 8434"}, {251, "Optiset E-Advance"}, {301, "NEC Dterm III"},
}};

// -1 is a listed value with its own text, "Unknown". Other unlisted values, such as 0 or 4, give
// "Unknown PBX value" instead, so the two cases stay apart in the log.
constexpr std::array<Name, 4> kSwitchTypes{{
    {1, "Rolm 8000"}, {2, "Rolm 9751"}, {3, "Rolm 9006"}, {-1, "Unknown"},
}};

std::string twoValues(int32_t value, int32_t first, std::string_view firstText, int32_t second,
                      std::string_view secondText, std::string_view other)
{
    if (value == first)
        return std::string(firstText);
    if (value == second)
        return std::string(secondText);
    return std::string(other);
}

} // namespace

// The 16-bit code widens with its sign, so a negative code stays negative and matches no entry of
// this table.
std::string ReturnCodeName(int16_t code) { return lookUp(kReturnCodes, code, "Unkown return code!"); }
std::string EventCodeName(int16_t code) { return lookUp(kEventCodes, code, "Unknown event number!"); }
std::string PbxTypeName(int32_t type) { return lookUp(kPbxTypes, type, "Unknown PBX type!"); }

std::string CarrierStateName(int32_t state)
{
    return twoValues(state, 1, "QP_CARRIER", 0, "QP_NO_CARRIER", "Unknown carrier state!");
}
std::string ChannelStateName(int32_t state)
{
    return twoValues(state, 1, "QL_ENABLE", 0, "QL_DISABLE", "Unknown channel state!");
}
std::string MwiStateName(int16_t code)
{
    // The code is compared with the digits as characters: 48 gives "QL_MWI_LITE_OFF" and 49
    // "QL_MWI_LITE_ON", while a plain 0 or 1 is unknown.
    return twoValues(characterOf(code), '0', "QL_MWI_LITE_OFF", '1', "QL_MWI_LITE_ON", "Unknown MWI state!");
}
std::string HookStateName(int16_t state)
{
    // Zero is the off-hook state here and one the on-hook state.
    return twoValues(state, 0, "QL_OFFHK", 1, "QL_ONHK", "Unknown hook state!");
}
std::string LineStateName(int32_t state)
{
    return twoValues(state, 0, "QL_OFFHK", 1, "QL_ONHK", "Unknown line state!");
}
std::string TransferTypeName(int16_t type)
{
    return twoValues(type, 0, "QL_SUPER", 1, "QL_UNSUPER", "Unknown transfer type!");
}
std::string LightPositionName(int16_t light)
{
    return twoValues(light, 0, "RED_LITE", 1, "GREEN_LITE", "Unknown light position!");
}
std::string LightStateName(int32_t state)
{
    return lookUp(kLightStates, characterOf(state), "Unknown light state!");
}
std::string IntegrationTypeName(int16_t type) { return lookUp(kIntegrationTypes, type, "Unknown integ value"); }
std::string SwitchPhoneTypeName(int16_t type) { return lookUp(kSwitchPhoneTypes, type, "Unknown phone value"); }
std::string SwitchTypeName(int16_t type) { return lookUp(kSwitchTypes, type, "Unknown PBX value"); }

} // namespace tablon
