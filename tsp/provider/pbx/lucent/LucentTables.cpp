/*
 * Holds the constant data that describes the two Lucent sets to the PBX frame. kLucentClassInfo is
 * the root: it points at the phone models, the configurable keys and the feature codes, and each
 * model row points on to the one shared layout. The lists carry no length; each ends in a row
 * whose first field is null, so a row added after that one is not reached. A layout row's position
 * is the button ID that the translations return, so inserting or reordering rows means moving the
 * header's row constants too.
 */
#include "tsp/provider/pbx/lucent/LucentTables.h"

namespace tsp::provider::pbx::lucent {

namespace {
constexpr DWORD kNone = line::kButtonFunctionNone;
// Board index 0 is a real key, Call Appearance/Feature 1, so rows without a board button need a
// marker of their own; a plain 0 would look like that key.
constexpr DWORD kNB = kNoBoardButton;
} // namespace

// Rows 0-11 the keypad, 12-16 the fixed keys, 17-50 the appearance keys: key code = in-use lamp,
// status lamp = key code + 1, board button = appearance number - 1.
const PhoneButtonInfo kLucentLayout[] = {
    {u"0", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"1", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"2", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"3", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"4", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"5", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"6", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"7", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"8", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"9", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"*", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"#", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"Conference", kModeFeature, 1, 0, 0x8006, 0, 0, 0, kNB},
    {u"Drop", kModeFeature, 3, 0, 0x8004, 0, 0, 0, kNB},
    {u"Hold", kModeFeature, 4, 0, 0x800A, 0, 0, 0, kNB},
    {u"Message", kModeDummy, 38, 0, 0, 0, 0x800D, 0, kNB},
    {u"Transfer", kModeFeature, 2, 0, 0x8008, 0, 0, 0, kNB},
    {u"Call Appearance/Feature 1", kModeCall, 0, 1, 0x800E, 0, 0x800F, 0x800E, 0x0},
    {u"Call Appearance/Feature 2", kModeCall, 0, 1, 0x8010, 0, 0x8011, 0x8010, 0x1},
    {u"Call Appearance/Feature 3", kModeCall, 0, 1, 0x8012, 0, 0x8013, 0x8012, 0x2},
    {u"Call Appearance/Feature 4", kModeCall, 0, 1, 0x8014, 0, 0x8015, 0x8014, 0x3},
    {u"Call Appearance/Feature 5", kModeCall, 0, 1, 0x8016, 0, 0x8017, 0x8016, 0x4},
    {u"Call Appearance/Feature 6", kModeCall, 0, 1, 0x8018, 0, 0x8019, 0x8018, 0x5},
    {u"Call Appearance/Feature 7", kModeCall, 0, 1, 0x801A, 0, 0x801B, 0x801A, 0x6},
    {u"Call Appearance/Feature 8", kModeCall, 0, 1, 0x801C, 0, 0x801D, 0x801C, 0x7},
    {u"Call Appearance/Feature 9", kModeCall, 0, 1, 0x801E, 0, 0x801F, 0x801E, 0x8},
    {u"Call Appearance/Feature 10", kModeCall, 0, 1, 0x8020, 0, 0x8021, 0x8020, 0x9},
    {u"Call Appearance/Feature 11", kModeFeature, 0, 1, 0x8022, 0, 0x8023, 0x8022, 0xA},
    {u"Call Appearance/Feature 12", kModeFeature, 0, 1, 0x8024, 0, 0x8025, 0x8024, 0xB},
    {u"Call Appearance/Feature 13", kModeFeature, 0, 1, 0x8026, 0, 0x8027, 0x8026, 0xC},
    {u"Call Appearance/Feature 14", kModeFeature, 0, 1, 0x8028, 0, 0x8029, 0x8028, 0xD},
    {u"Call Appearance/Feature 15", kModeFeature, 0, 1, 0x802A, 0, 0x802B, 0x802A, 0xE},
    {u"Call Appearance/Feature 16", kModeFeature, 0, 1, 0x802C, 0, 0x802D, 0x802C, 0xF},
    {u"Call Appearance/Feature 17", kModeFeature, 0, 1, 0x802E, 0, 0x802F, 0x802E, 0x10},
    {u"Call Appearance/Feature 18", kModeFeature, 0, 1, 0x8030, 0, 0x8031, 0x8030, 0x11},
    {u"Call Appearance/Feature 19", kModeFeature, 0, 1, 0x8032, 0, 0x8033, 0x8032, 0x12},
    {u"Call Appearance/Feature 20", kModeFeature, 0, 1, 0x8034, 0, 0x8035, 0x8034, 0x13},
    {u"Call Appearance/Feature 21", kModeFeature, 0, 1, 0x8036, 0, 0x8037, 0x8036, 0x14},
    {u"Call Appearance/Feature 22", kModeFeature, 0, 1, 0x8038, 0, 0x8039, 0x8038, 0x15},
    {u"Call Appearance/Feature 23", kModeFeature, 0, 1, 0x803A, 0, 0x803B, 0x803A, 0x16},
    {u"Call Appearance/Feature 24", kModeFeature, 0, 1, 0x803C, 0, 0x803D, 0x803C, 0x17},
    {u"Call Appearance/Feature 25", kModeFeature, 0, 1, 0x803E, 0, 0x803F, 0x803E, 0x18},
    {u"Call Appearance/Feature 26", kModeFeature, 0, 1, 0x8040, 0, 0x8041, 0x8040, 0x19},
    {u"Call Appearance/Feature 27", kModeFeature, 0, 1, 0x8042, 0, 0x8043, 0x8042, 0x1A},
    {u"Call Appearance/Feature 28", kModeFeature, 0, 1, 0x8044, 0, 0x8045, 0x8044, 0x1B},
    {u"Call Appearance/Feature 29", kModeFeature, 0, 1, 0x8046, 0, 0x8047, 0x8046, 0x1C},
    {u"Call Appearance/Feature 30", kModeFeature, 0, 1, 0x8048, 0, 0x8049, 0x8048, 0x1D},
    {u"Call Appearance/Feature 31", kModeFeature, 0, 1, 0x804A, 0, 0x804B, 0x804A, 0x1E},
    {u"Call Appearance/Feature 32", kModeFeature, 0, 1, 0x804C, 0, 0x804D, 0x804C, 0x1F},
    {u"Call Appearance/Feature 33", kModeFeature, 0, 1, 0x804E, 0, 0x804F, 0x804E, 0x20},
    {u"Call Appearance/Feature 34", kModeFeature, 0, 1, 0x8050, 0, 0x8051, 0x8050, 0x21},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Each row gives name, display rows, display columns and layout: the 8434 shows 2 x 40 = 80
// characters, the 7434D 40. Names match by exact case, so "7434d" finds no row.
const PhoneInfo kLucentPhones[] = {
    {u"7434D", 1, 40, kLucentLayout},
    {u"8434", 2, 40, kLucentLayout},
    {nullptr, 0, 0, nullptr},
};

// The position is the index callers pass: 2 gives Busy Indicator, while 3 is the end row and
// yields no entry.
const ConfigurableButtonEntry kLucentConfigurable[] = {
    {u"Call Appearance", 1, kModeCall, 30, 0, 1, u"originate or answer a telephone call."},
    {u"Bridged Call Appearance", 1, kModeCall, 28, 0, 1,
     u"originate or answer a telephone call, but it is owned by another station."},
    {u"Busy Indicator", 1, kModeDummy, 46, 0, 1, u"indicate the 'in-use' state of another extension."},
    {nullptr},
};

// The single code has index 0; index 1 is the end row, whose null description tells a caller that
// the list is over.
const FeatureCodeInfo kLucentFeatureCodes[] = {
    {u"Call Park", u"115"},
    {nullptr, nullptr},
};

// The lambda lets the object be filled field by field and still be const; fields not set here keep
// the defaults of PbxClassInfo.
const PbxClassInfo kLucentClassInfo = [] {
    PbxClassInfo info{"CATT7400", "CATT7400 Constructor", "CATT7400 Destructor", kLucentPhones};
    info.phoneInfoTrace = PhoneInfoTrace::PhoneInfoLayout;
    // An unknown model name therefore leaves no "Model not found" line in the trace.
    info.traceModelNotFound = false;
    info.keySearchStart = kFirstSetRow;
    info.lampSearchStart = kFirstSetRow;
    // Needed for the in-use lamps, which stand in the second lamp column of the appearance rows.
    info.secondLamps = true;
    // A board button ID has the type in its high byte and the index in its low byte. With type 0
    // and indexes up to 33, 0x0021 is row 17 + 33 = 50, while 0x0022 and 0x0122 are refused.
    info.maxBoardType = 0;
    info.maxBoardIndex = kAppearances - 1;
    info.configurable = kLucentConfigurable;
    info.featureCodes = kLucentFeatureCodes;
    // The format must take exactly one long, the length of the display.
    info.ruleTooBigTrace = "ParseDisplay(vorka): Display too big: %ld";
    return info;
}();

} // namespace tsp::provider::pbx::lucent
