// The RolmPhone 400 tables: the set model, its 53 keys, the configurable and feature-code rows,
// and the class's values for the shared frame.

#include "tsp/provider/pbx/rolm/RLM8000.h"

namespace tsp::provider::pbx::rolm {

namespace {
// A short name that keeps the layout's columns narrow. The keypad, the volume keys and the
// call-waiting lamp carry it, since they have no board button.
constexpr DWORD kNB = kNoBoardButton;
} // namespace

// Rows 0-11 the keypad, 12-46 the 35 line keys (board button type 0, index 0-34), then the three
// feature keys (type 1, index 0-2), the volume keys and the call-waiting lamp; each key has at
// most one lamp.
constexpr PhoneButtonInfo kRolm400Layout[] = {
    {u"0", 8, 46, 0, 0xCA, 0x8A, 0, 0, kNB}, // 0
    {u"1", 8, 46, 0, 0xC1, 0x81, 0, 0, kNB}, // 1
    {u"2", 8, 46, 0, 0xC2, 0x82, 0, 0, kNB}, // 2
    {u"3", 8, 46, 0, 0xC3, 0x83, 0, 0, kNB}, // 3
    {u"4", 8, 46, 0, 0xC4, 0x84, 0, 0, kNB}, // 4
    {u"5", 8, 46, 0, 0xC5, 0x85, 0, 0, kNB}, // 5
    {u"6", 8, 46, 0, 0xC6, 0x86, 0, 0, kNB}, // 6
    {u"7", 8, 46, 0, 0xC7, 0x87, 0, 0, kNB}, // 7
    {u"8", 8, 46, 0, 0xC8, 0x88, 0, 0, kNB}, // 8
    {u"9", 8, 46, 0, 0xC9, 0x89, 0, 0, kNB}, // 9
    {u"*", 8, 46, 0, 0xCC, 0x8C, 0, 0, kNB}, // 10
    {u"#", 8, 46, 0, 0xCD, 0x8D, 0, 0, kNB}, // 11
    {u"Line/Feature 1", 2, 0, 1, 0xD3, 0x93, 0x54, 0, 0x8}, // 12
    {u"Line/Feature 2", 2, 0, 1, 0xDD, 0x9D, 0x55, 0, 0x9}, // 13
    {u"Line/Feature 3", 2, 0, 1, 0xD1, 0x91, 0x56, 0, 0xA}, // 14
    {u"Line/Feature 4", 2, 0, 1, 0xE9, 0xA9, 0x57, 0, 0xB}, // 15
    {u"Line/Feature 5", 2, 0, 1, 0xF5, 0xB5, 0x50, 0, 0xC}, // 16
    {u"Line/Feature 6", 2, 0, 1, 0xD9, 0x99, 0x51, 0, 0x3}, // 17
    {u"Line/Feature 7", 2, 0, 1, 0xE0, 0xA0, 0x52, 0, 0x2}, // 18
    {u"Line/Feature 8", 2, 0, 1, 0xDC, 0x9C, 0x49, 0, 0x1}, // 19
    {u"Line/Feature 9", 2, 0, 1, 0xD8, 0x98, 0x4A, 0, 0}, // 20
    {u"Line/Feature 10", 2, 0, 1, 0xCF, 0x8F, 0x4C, 0, 0xD}, // 21
    {u"Line/Feature 11", 2, 0, 1, 0xDA, 0x9A, 0x4D, 0, 0xE}, // 22
    {u"Line/Feature 12", 2, 0, 1, 0xCE, 0x8E, 0x4E, 0, 0xF}, // 23
    {u"Line/Feature 13", 2, 0, 1, 0xE6, 0xA6, 0x4F, 0, 0x10}, // 24
    {u"Line/Feature 14", 2, 0, 1, 0xF2, 0xB2, 0x48, 0, 0x11}, // 25
    {u"Line/Feature 15", 2, 0, 1, 0xE7, 0xA7, 0x44, 0, 0x12}, // 26
    {u"Line/Feature 16", 2, 0, 1, 0xE2, 0xA2, 0x45, 0, 0x13}, // 27
    {u"Line/Feature 17", 2, 0, 1, 0xD6, 0x96, 0x46, 0, 0x14}, // 28
    {u"Line/Feature 18", 2, 0, 1, 0xEE, 0xAE, 0x47, 0, 0x15}, // 29
    {u"Line/Feature 19", 2, 0, 1, 0xFA, 0xBA, 0x40, 0, 0x16}, // 30
    {u"Line/Feature 20", 2, 0, 1, 0xF3, 0xB3, 0x5C, 0, 0x17}, // 31
    {u"Line/Feature 21", 2, 0, 1, 0xDE, 0x9E, 0x5D, 0, 0x18}, // 32
    {u"Line/Feature 22", 2, 0, 1, 0xD2, 0x92, 0x5E, 0, 0x19}, // 33
    {u"Line/Feature 23", 2, 0, 1, 0xEA, 0xAA, 0x5F, 0, 0x1A}, // 34
    {u"Line/Feature 24", 2, 0, 1, 0xF6, 0xB6, 0x58, 0, 0x1B}, // 35
    {u"Line/Feature 25", 2, 0, 1, 0xF0, 0xB0, 0x59, 0, 0x7}, // 36
    {u"Line/Feature 26", 2, 0, 1, 0xF4, 0xB4, 0x5A, 0, 0x6}, // 37
    {u"Line/Feature 27", 2, 0, 1, 0xF8, 0xB8, 0x41, 0, 0x5}, // 38
    {u"Line/Feature 28", 2, 0, 1, 0xF1, 0xB1, 0x42, 0, 0x4}, // 39
    {u"Line/Feature 29", 2, 0, 1, 0xDB, 0x9B, 0x64, 0, 0x1C}, // 40
    {u"Line/Feature 30", 2, 0, 1, 0xE1, 0xA1, 0x65, 0, 0x1D}, // 41
    {u"Line/Feature 31", 2, 0, 1, 0xD5, 0x95, 0x66, 0, 0x1E}, // 42
    {u"Line/Feature 32", 2, 0, 1, 0xED, 0xAD, 0x67, 0, 0x1F}, // 43
    {u"Line/Feature 33", 2, 0, 1, 0xF9, 0xB9, 0x60, 0, 0x20}, // 44
    {u"Line/Feature 34", 2, 0, 1, 0xEC, 0xAC, 0x62, 0, 0x21}, // 45
    {u"Line/Feature 35", 2, 0, 1, 0xE5, 0xA5, 0x61, 0, 0x22}, // 46
    {u"Feature 1", 4, 0, 1, 0xDF, 0x9F, 0, 0, 0x100}, // 47
    {u"Feature 2", 4, 0, 1, 0xF7, 0xB7, 0, 0, 0x101}, // 48
    {u"Feature 3", 4, 0, 1, 0xEB, 0xAB, 0, 0, 0x102}, // 49
    {u"Volume Up", 16, 19, 0, 0xE4, 0xA4, 0x63, 0, kNB}, // 50
    {u"Volume Down", 16, 20, 0, 0xE8, 0xA8, 0x53, 0, kNB}, // 51
    {u"Call Waiting", 1, 0x80000000, 0, 0, 0, 0x5B, 0, kNB}, // 52
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// One row, as this class knows a single model. The row with the null name ends the list, so a
// further model goes above it.
constexpr PhoneInfo kRolmPhones[] = {
    {u"400", 2, 30, kRolm400Layout},
    {nullptr, 0, 0, nullptr},
};

namespace {

// The functions a key of this set can be given. Hold, Transfer and Flash are the same constants
// the workers pass to FindButtonByFunction, so a row changed here must still match what they
// search for. The two line-key rows use kModeCall, the others kModeFeature, and the row with the
// null name ends the table.
constexpr ConfigurableButtonEntry kConfigurable[] = {
    {u"Line Key", 1, kModeCall, line::kButtonFunctionCallAppearance, 0, 1, u"originate or answer a telephone call."},
    {u"Bridged Call Line Key", 1, kModeCall, line::kButtonFunctionBridgedAppearance, 0, 1,
     u"originate or answer a telephone call, but it is owned by another station."},
    {u"Hold", 1, kModeFeature, line::kButtonFunctionHold, 0, 0,
     u"temporarily hang up a line without disconnecting the other party."},
    {u"Transfer", 1, kModeFeature, line::kButtonFunctionTransfer, 0, 0, u"transfer a call to another station."},
    {u"Flash", 1, kModeFeature, kFunctionFlash, 0, 0, u"put a call on consultation hold and get a dial tone."},
    {u"Connect", 1, kModeFeature, kFunctionConnect, 0, 0, u"reconnect with a call placed on consultation hold."},
    {u"Conference", 1, kModeFeature, line::kButtonFunctionConference, 0, 0, u"join a new call into a conference."},
    {nullptr},
};

// Pairs of a feature's name and the digits dialled for it, ended by a pair of nulls.
constexpr FeatureCodeInfo kFeatureCodes[] = {
    {u"Conference", u"*4"},
    {u"Transfer", u"*7"},
    {nullptr, nullptr},
};

} // namespace

// Filled in by a lambda that runs once, because most fields are set by name after the first four.
// Fields not named here keep the struct's own defaults. Static initializers in other files should
// not rely on it, since the order between files is not fixed.
const PbxClassInfo kRolmClassInfo = [] {
    // The constructor and destructor texts spell the class name differently from the first field.
    // They are trace texts, so a search through a log has to use the spelling given here.
    PbxClassInfo info{"CRLM8000", "CROLM8000 Constructor", "CROLM8000 Destructor", kRolmPhones};
    info.phoneInfoTrace = PhoneInfoTrace::NameRowsColumnsLayout;
    // Key lookups begin at row 0 and so include the keypad, while lamp lookups begin at
    // kFirstSetRow.
    info.keySearchStart = 0;
    info.lampSearchStart = kFirstSetRow;
    // This text and the lamp one below use yet another spelling of the class name, which matters
    // when a log is filtered by it.
    info.keyErrorTrace = "CRolm8000::GetButtonID_TSP() error return";
    info.lampErrorTrace = "CRolm8000::GetLampID_TSP() error return";
    // Goes with the layout above; a key added there with two lamps would need this changed as
    // well.
    info.secondLamps = false;
    // Line keys are type 0 index 0-34, the feature keys type 1 index 0-2 (checked by the class).
    info.maxBoardType = 1;
    // The 35 line keys count from 0, so 34 is the last. This limit and the type limit are separate
    // numbers: taken alone they would also let type 1 with index 34 through, which is why the
    // class narrows the feature keys to 0-2 itself.
    info.maxBoardIndex = 34;
    info.addressCapFlags = 0x10420;
    info.maxConference = 3;
    // The tables are handed over without a row count, so their closing null rows have to stay
    // last. They are static data and remain valid for as long as this structure does.
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    info.ruleTooBigTrace = "ParseDisplay: Display too big: %ld";
    info.mwiNoAppearance = LINEERR_OPERATIONFAILED;
    return info;
}();

} // namespace tsp::provider::pbx::rolm
