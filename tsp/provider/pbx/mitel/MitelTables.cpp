/*
 * Holds the constant tables that describe the emulated Superset 430 and ties them together in one
 * class record. kMitelSXInfo points to the model list, the model row points to the key layout, and
 * the remaining tables hang directly off the record. Layout rows are addressed by index through
 * the row constants in the header, so their order matters as much as their contents. The lists
 * declared without a size in the header close with a null or zero row, which is the only mark of
 * their length that other files get.
 */
#include "tsp/provider/pbx/mitel/MitelTables.h"

namespace tsp::provider::pbx::mitel {

namespace {
// A separate marker is needed because 0 is a real board button, that of Line Appearance 0.
constexpr DWORD kNB = kNoBoardButton;
// The Applications row carries 46 too, so this number alone does not identify a keypad key; the
// row's mode does.
constexpr DWORD kKeypad = 46;
} // namespace

// Line appearance n is row 20 + n: key code and lamp id n + 1, board button n. Soft key n is row
// 32 + n with key code 0x25 + n, the position the board reports it at.
const PhoneButtonInfo kLayout[kLayoutRows + 1] = {
    {u"0", kModeKeypad, kKeypad, 0, 0x23, 0, 0, 0, kNB},
    {u"1", kModeKeypad, kKeypad, 0, 0x19, 0, 0, 0, kNB},
    {u"2", kModeKeypad, kKeypad, 0, 0x1A, 0, 0, 0, kNB},
    {u"3", kModeKeypad, kKeypad, 0, 0x1B, 0, 0, 0, kNB},
    {u"4", kModeKeypad, kKeypad, 0, 0x1C, 0, 0, 0, kNB},
    {u"5", kModeKeypad, kKeypad, 0, 0x1D, 0, 0, 0, kNB},
    {u"6", kModeKeypad, kKeypad, 0, 0x1E, 0, 0, 0, kNB},
    {u"7", kModeKeypad, kKeypad, 0, 0x1F, 0, 0, 0, kNB},
    {u"8", kModeKeypad, kKeypad, 0, 0x20, 0, 0, 0, kNB},
    {u"9", kModeKeypad, kKeypad, 0, 0x21, 0, 0, 0, kNB},
    {u"*", kModeKeypad, kKeypad, 0, 0x22, 0, 0, 0, kNB},
    {u"#", kModeKeypad, kKeypad, 0, 0x24, 0, 0, 0, kNB},
    {u"Message", kModeFeature, kFunctionMessageIndicator, 0, 0x18, 0, 0xFF, 0, kNB},
    {u"Speaker", kModeFeature, 21, 0, 0x13, 0, 0, 0, kNB},
    {u"Applications", kModeFeature, 46, 0, 0x17, 0, 0, 0, kNB},
    {u"Superkey", kModeFeature, kFunctionSuperkey, 0, 0x16, 0, 0, 0, kNB},
    {u"Hold", kModeFeature, 4, 0, 0x0D, 0, 0, 0, kNB},
    {u"Microphone", kModeFeature, 22, 0, 0x12, 0, 0xFE, 0, kNB},
    {u"Volume Up", kModeLocal, 19, 0, 0x11, 0, 0, 0, kNB},
    {u"Volume Down", kModeLocal, 20, 0, 0x10, 0, 0, 0, kNB},
    {u"Line Appearance 0 ", kModeCall, 0, 1, 0x01, 0, 0x01, 0, 0x00}, // 20
    {u"Line Appearance 1 ", kModeCall, 0, 1, 0x02, 0, 0x02, 0, 0x01},
    {u"Line Appearance 2 ", kModeCall, 0, 1, 0x03, 0, 0x03, 0, 0x02},
    {u"Line Appearance 3 ", kModeCall, 0, 1, 0x04, 0, 0x04, 0, 0x03},
    {u"Line Appearance 4 ", kModeCall, 0, 1, 0x05, 0, 0x05, 0, 0x04},
    {u"Line Appearance 5 ", kModeCall, 0, 1, 0x06, 0, 0x06, 0, 0x05},
    {u"Line Appearance 6 ", kModeCall, 0, 1, 0x07, 0, 0x07, 0, 0x06},
    {u"Line Appearance 7 ", kModeCall, 0, 1, 0x08, 0, 0x08, 0, 0x07},
    {u"Line Appearance 8 ", kModeCall, 0, 1, 0x09, 0, 0x09, 0, 0x08},
    {u"Line Appearance 9 ", kModeCall, 0, 1, 0x0A, 0, 0x0A, 0, 0x09},
    {u"Line Appearance 10", kModeCall, 0, 1, 0x0B, 0, 0x0B, 0, 0x0A},
    {u"Line Appearance 11", kModeCall, 0, 1, 0x0C, 0, 0x0C, 0, 0x0B}, // 31
    {u"Softkey 0 ", kModeDisplay, 0, 1, 0x25, 0, 0, 0, kNB},           // 32
    {u"Softkey 1 ", kModeDisplay, 0, 1, 0x26, 0, 0, 0, kNB},
    {u"Softkey 2 ", kModeDisplay, 0, 1, 0x27, 0, 0, 0, kNB},
    {u"Softkey 3 ", kModeDisplay, 0, 1, 0x28, 0, 0, 0, kNB},
    {u"Softkey 4 ", kModeDisplay, 0, 1, 0x29, 0, 0, 0, kNB},
    {u"Softkey 5 ", kModeDisplay, 0, 1, 0x2A, 0, 0, 0, kNB}, // 37
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// A row's index in the layout is also its button ID: a soft key at position 0x27 is row 32 + (0x27
// - 0x25) = 34. Inserting a row higher up shifts all the IDs after it.
const PhoneInfo kPhones[] = {
    {u"Superset 430", 4, 40, kLayout},
    {nullptr, 0, 0, nullptr},
};

const ConfigurableButtonEntry kConfigurable[] = {
    {u"Call Appearance", 1, kModeCall, line::kButtonFunctionCallAppearance, 0, 1,
     u"originate or answer a telephone call."},
    {nullptr},
};

const FeatureCodeInfo kFeatureCodes[] = {
    {u"Feature Codes Not Used", u""},
    {nullptr, nullptr},
};

// A and F share the value 8, so the letter cannot be recovered from the value.
const ReasonLetter kReasonLetters[] = {
    {'A', 8}, {'B', 2}, {'D', 1}, {'F', 8}, {'N', 4}, {0, 0},
};

// Returns a string literal, never null, so the caller has nothing to free. The cases are plain
// numbers, not the kSk constants, and must be kept in step with them by hand; 16, for instance, is
// kSkTransConf.
const char* SoftkeyName(DWORD function)
{
    switch (function) {
    case 1: return "TSDI_SK_BACKSPACE";
    case 2: return "TSDI_SK_ADDHELD";
    case 3: return "TSDI_SK_BACKTOHELD";
    case 4: return "TSDI_SK_CONFERENCE";
    case 5: return "TSDI_SK_HANGUP";
    case 6: return "TSDI_SK_WAIT";
    case 7: return "TSDI_SK_LEAVEMSG";
    case 8: return "TSDI_SK_MESSAGING";
    case 9: return "TSDI_SK_MUSICON";
    case 10: return "TSDI_SK_MUSICOFF";
    case 11: return "TSDI_SK_NEWCALL";
    case 12: return "TSDI_SK_REDIAL";
    case 13: return "TSDI_SK_RELEASE";
    case 14: return "TSDI_SK_SPLIT";
    case 15: return "TSDI_SK_TRADE";
    case 16: return "TSDI_SK_TRANSCONF";
    // Reached by 0 and by anything above 16.
    default: return "TSDI_SK Unknown!";
    }
}

// The lambda lets the record be filled field by field and still end up const. Fields not set here
// keep what PbxClassInfo gives them.
const PbxClassInfo kMitelSXInfo = [] {
    PbxClassInfo info{"CMitelSX", "CMitelSX Constructor", "Start CMitelSX Destructor", kPhones};
    info.phoneInfoTrace = PhoneInfoTrace::NameRowsColumns;
    info.traceModelNotFound = true;
    info.keySearchStart = 0;
    info.lampSearchStart = 0;
    info.secondLamps = false;
    info.maxBoardType = 0;
    // The highest index, not a count: 12 - 1 = 11, the board button 0x0B of Line Appearance 11.
    info.maxBoardIndex = kAppearances - 1;
    info.addressCapFlags = 0x10420;
    info.maxConference = 5;
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    // The text is a format with one %ld, so a reworded version must still take exactly one long.
    info.ruleTooBigTrace = "ParseDisplay: Display too big: %ld";
    info.reasonLetters = kReasonLetters;
    // When the board refuses a message-waiting request, the set is taken off hook and back on
    // hook, waiting for the lamp each time; the request still fails.
    info.mwiHookRecovery = true;
    return info;
}();

} // namespace tsp::provider::pbx::mitel
