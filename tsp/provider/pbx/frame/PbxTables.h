#pragma once

// The static tables a PBX class describes its sets with: the model rows, the button layouts, the
// configurable-button and feature-code rows, and the class's own values for the shared frame
// (PbxClassInfo). Every table is a constexpr array whose last row has no name.

#include <cstddef>
#include <cstdint>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/line/LineDevice.h"

namespace tsp::provider::pbx {

// The board button id of a key that has none.
constexpr DWORD kNoBoardButton = 0x10000000;
// GetLampID_TSP's answer bit for a key's second lamp.
constexpr DWORD kSecondLampBit = 0x80000000;
// Rows 0-11 of every layout are the keypad; the set's own keys start here.
constexpr DWORD kFirstSetRow = 12;
// The largest board button id: bits 8-15 a type, bits 0-7 an index.
constexpr DWORD kMaxBoardButtonID = 0xFFFF;

// TAPI phone button modes of the layouts.
constexpr DWORD kModeDummy = 1;
constexpr DWORD kModeCall = 2;
constexpr DWORD kModeFeature = 4;
constexpr DWORD kModeKeypad = 8;
constexpr DWORD kModeLocal = 16;
constexpr DWORD kModeDisplay = 32;

// Appearance address sharing (LINEADDRESSSHARING).
constexpr DWORD kSharingPrivate = 1;
constexpr DWORD kSharingBridged = 8;
constexpr DWORD kSharingMonitored = 16;

// One key of a set.
struct PhoneButtonInfo {
    const char16_t* name;
    DWORD mode;           // PHONEBUTTONMODE
    DWORD function;       // PHONEBUTTONFUNCTION (0: configurable)
    DWORD lineKey;        // 1: the line's configuration assigns its function
    DWORD keyCode;        // raw code pressed through TSDI_PressButton; 0: none
    DWORD secondKeyCode;  // kept, not read
    DWORD lampID;         // raw lamp id as the board reports it; 0: no lamp
    DWORD secondLampID;   // raw id of the key's second lamp; 0: none
    DWORD boardButtonID;  // type << 8 | index; kNoBoardButton: none
};

// One set model.
struct PhoneInfo {
    const char16_t* name;  // compared exactly with the channel's phone-model name
    DWORD rows;
    DWORD columns;
    const PhoneButtonInfo* layout;  // none: the model has no keys of its own
};

// One feature code: its name and default dial code.
struct FeatureCodeInfo {
    const char16_t* name;
    const char16_t* defaultCode;
};

// A reason letter of the rule engine's third field and its LINECALLREASON.
struct ReasonLetter {
    char letter;
    DWORD reason;
};

// How CreateButtons traces the chosen model row.
enum class PhoneInfoTrace {
    NameRowsColumns,        // "m_pPhoneInfo: |%s|%ld|%ld|"
    NameRowsColumnsLayout,  // "m_pPhoneInfo: |%s|%ld|%ld|%lx|"
    PhoneInfoLayout,        // "PhoneInfo: |%s|%ld|%ld|%lx|"
};

// The traces of a rule engine's answer and of the four fields it gives the call.
struct RuleTraces {
    const char* result = "ParseDisplay(vorka): Result=(%s)";
    const char* callParty = "SetCallParty(%s)";
    const char* redirectingParty = "SetRedirectingParty(%s)";
    const char* reason = "SetReason(%1x)";
    const char* origin = "SetOrigin(%lx)";
};

// The values of a PBX class that the shared frame works from.
struct PbxClassInfo {
    const char* traceName;        // "CATT7400": the prefix of the class's traces
    const char* constructorText;  // "CATT7400 Constructor"
    const char* destructorText;   // "CATT7400 Destructor"
    const PhoneInfo* phones;
    PhoneInfoTrace phoneInfoTrace = PhoneInfoTrace::NameRowsColumns;
    bool traceModelNotFound = false;  // "Create Buttons: Model not found"

    // First rows GetButtonID_TSP and GetLampID_TSP search from.
    DWORD keySearchStart = kFirstSetRow;
    DWORD lampSearchStart = kFirstSetRow;
    // Their traces of a code no row carries (the code is their argument); none: "<class>" with
    // "::GetButtonID_TSP(%lx) error return" and "::GetLampID_TSP(%lx) error return".
    const char* keyErrorTrace = nullptr;
    const char* lampErrorTrace = nullptr;
    // Whether GetLampID_TSP matches second lamps too (answering with kSecondLampBit).
    bool secondLamps = false;
    // ostrelToPellam_buttonID's limits of the board button id's type and index.
    DWORD maxBoardType = 0xFF;
    DWORD maxBoardIndex = 0xFF;

    // Appearance address values.
    DWORD addressCallFeatures = 0x0B217FEF;
    DWORD addressCapFlags = 0x10020;
    DWORD maxConference = 6;

    const ConfigurableButtonEntry* configurable = nullptr;
    const FeatureCodeInfo* featureCodes = nullptr;

    // The rule engine: the trace of a display too big for it, the traces of its answer and of
    // what the answer gives the call, and the reason letters.
    const char* ruleTooBigTrace = "ParseDisplay(vorka): Display too big: %ld";
    RuleTraces ruleTraces{};
    const ReasonLetter* reasonLetters = nullptr;

    // processMWI: whether the request is sent for whichever call it came with (else only the
    // selected call may carry it), the result when no appearance is free, and whether a refused
    // or failed request is followed by an off-hook, on-hook recovery.
    bool mwiAnyCall = false;
    LONG mwiNoAppearance = LINEERR_INVALADDRESS;
    bool mwiHookRecovery = false;
};

// The reason letters every class knows: A forwarded unconditionally, B on busy, D direct, N on no
// answer.
inline constexpr ReasonLetter kCommonReasonLetters[] = {
    {'A', 8}, {'B', 2}, {'D', 1}, {'N', 4}, {0, 0},
};
// The reason of any other letter.
constexpr DWORD kReasonUnknown = 0x400;

// The time-outs of the shared step machines, in ms.
// processMWI waits this long for the set's completion of a message-waiting request.
constexpr DWORD kMwiCompletionMs = 10000;
// The message-waiting recovery: off hook for a second, then the key's lamp steady and, after
// going on hook, off, each within four.
constexpr DWORD kMwiRecoveryOffHookMs = 1000;
constexpr DWORD kMwiRecoveryLampMs = 4000;

// Counts the rows of a table up to its nameless end row.
template<typename Row>
constexpr size_t TableRows(const Row* rows)
{
    size_t n = 0;
    while (rows && rows[n].name)
        ++n;
    return n;
}

} // namespace tsp::provider::pbx
