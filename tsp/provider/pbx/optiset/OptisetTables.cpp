/*
 * Holds the constant tables that describe the Optiset sets to the shared frame: the key layout,
 * the models, the programmable functions, the feature codes and the class record that ties them
 * together. kOptisetInfo is the way in: it points at kPhones, whose four model rows point at the
 * same kLayout, and at kConfigurable and kFeatureCodes. The tables carry no length; a row with a
 * null name ends each one, so new rows belong above it. Row positions in kLayout matter too, since
 * the header's row constants count from the top.
 */
#include "tsp/provider/pbx/optiset/OptisetTables.h"

namespace tsp::provider::pbx::optiset {

namespace {
// Board button id of the named rows that are no Line/Feature key. A plain 0 would not do, as that
// is the id of Line/Feature 1. By contrast, Line/Feature 10 in row 21 has key code 0x405E - 10 =
// 0x4054, second code 0x401E - 10 = 0x4014 and id 9.
constexpr DWORD kNB = kNoBoardButton;
constexpr DWORD kKeypad = 46;
constexpr DWORD kVolumeUp = 19;
constexpr DWORD kVolumeDown = 20;
} // namespace

// Every row carries its key code twice; only the Line/Feature keys have lamps and board ids.
const PhoneButtonInfo kLayout[kLayoutRows + 1] = {
    {u"0", kModeKeypad, kKeypad, 0, 0x400A, 0x400A, 0, 0, kNB},
    {u"1", kModeKeypad, kKeypad, 0, 0x4001, 0x4001, 0, 0, kNB},
    {u"2", kModeKeypad, kKeypad, 0, 0x4002, 0x4002, 0, 0, kNB},
    {u"3", kModeKeypad, kKeypad, 0, 0x4003, 0x4003, 0, 0, kNB},
    {u"4", kModeKeypad, kKeypad, 0, 0x4004, 0x4004, 0, 0, kNB},
    {u"5", kModeKeypad, kKeypad, 0, 0x4005, 0x4005, 0, 0, kNB},
    {u"6", kModeKeypad, kKeypad, 0, 0x4006, 0x4006, 0, 0, kNB},
    {u"7", kModeKeypad, kKeypad, 0, 0x4007, 0x4007, 0, 0, kNB},
    {u"8", kModeKeypad, kKeypad, 0, 0x4008, 0x4008, 0, 0, kNB},
    {u"9", kModeKeypad, kKeypad, 0, 0x4009, 0x4009, 0, 0, kNB},
    {u"*", kModeKeypad, kKeypad, 0, 0x400B, 0x400B, 0, 0, kNB},
    {u"#", kModeKeypad, kKeypad, 0, 0x400C, 0x400C, 0, 0, kNB},
    {u"Line/Feature 1", kModeCall, 0, 1, 0x405D, 0x401D, 0x401D, 0, 0x0}, // 12
    {u"Line/Feature 2", kModeCall, 0, 1, 0x405C, 0x401C, 0x401C, 0, 0x1},
    {u"Line/Feature 3", kModeCall, 0, 1, 0x405B, 0x401B, 0x401B, 0, 0x2},
    {u"Line/Feature 4", kModeCall, 0, 1, 0x405A, 0x401A, 0x401A, 0, 0x3},
    {u"Line/Feature 5", kModeCall, 0, 1, 0x4059, 0x4019, 0x4019, 0, 0x4},
    {u"Line/Feature 6", kModeCall, 0, 1, 0x4058, 0x4018, 0x4018, 0, 0x5},
    {u"Line/Feature 7", kModeCall, 0, 1, 0x4057, 0x4017, 0x4017, 0, 0x6},
    {u"Line/Feature 8", kModeCall, 0, 1, 0x4056, 0x4016, 0x4016, 0, 0x7},
    {u"Line/Feature 9", kModeCall, 0, 1, 0x4055, 0x4015, 0x4015, 0, 0x8},
    {u"Line/Feature 10", kModeCall, 0, 1, 0x4054, 0x4014, 0x4014, 0, 0x9},
    {u"Line/Feature 11", kModeCall, 0, 1, 0x4053, 0x4013, 0x4013, 0, 0xA},
    {u"Line/Feature 12", kModeCall, 0, 1, 0x4052, 0x4012, 0x4012, 0, 0xB}, // 23
    {u"OK Menu", kModeLocal, kKeypad, 0, 0x4051, 0x4051, 0, 0, kNB},
    {u"Left Menu", kModeLocal, kKeypad, 0, 0x404F, 0x404F, 0, 0, kNB},
    {u"Right Menu", kModeLocal, kKeypad, 0, 0x4050, 0x4050, 0, 0, kNB},
    {u"Volume Up", kModeLocal, kVolumeUp, 0, 0x400D, 0x400D, 0, 0, kNB},
    {u"Volume Down", kModeLocal, kVolumeDown, 0, 0x400E, 0x400E, 0, 0, kNB},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The four models share the layout; the two without a display have a display size of 0.
const PhoneInfo kPhones[] = {
    {u"Basic", 0, 0, kLayout},
    {u"Standard", 0, 0, kLayout},
    {u"Advance", 2, 24, kLayout},
    {u"Advance Plus", 2, 24, kLayout},
    {nullptr, 0, 0, nullptr},
};

// The two line keys are in call mode and the rest in feature mode, each with its TAPI button
// function. The end row gives just the null name; the language zeroes its other members.
const ConfigurableButtonEntry kConfigurable[] = {
    {u"Line Key", 1, kModeCall, line::kButtonFunctionCallAppearance, 0, 1, u"originate or answer a telephone call."},
    {u"Bridged Call Line Key", 1, kModeCall, line::kButtonFunctionBridgedAppearance, 0, 1,
     u"originate or answer a telephone call, but it is owned by another station."},
    {u"Hold", 1, kModeFeature, kFunctionHold, 0, 0, u"temporarily hang up a line without disconnecting the other party."},
    {u"Transfer", 1, kModeFeature, kFunctionTransfer, 0, 0, u"transfer a call to another station."},
    {u"Connect", 1, kModeFeature, kFunctionConnect, 0, 0, u"reconnect with a call placed on consultation hold."},
    {u"Conference", 1, kModeFeature, kFunctionConference, 0, 0, u"join a new call into a conference."},
    {nullptr},
};

const FeatureCodeInfo kFeatureCodes[] = {
    {u"Conference", u"*4"},
    {u"Transfer", u"*7"},
    {nullptr, nullptr},
};

// Built by a lambda called on the spot, so the record can be filled field by field and still be
// const. Fields not assigned here keep what the four braced values or PbxClassInfo itself give
// them.
const PbxClassInfo kOptisetInfo = [] {
    PbxClassInfo info{"COptiset", "COptiset Constructor", "COptiset Destructor", kPhones};
    info.phoneInfoTrace = PhoneInfoTrace::NameRowsColumnsLayout;
    info.traceModelNotFound = false;
    info.keySearchStart = 0;
    // Lamps are looked for from row 12, as rows 0 to 11 are keypad keys with a lamp id of 0; the
    // key search above starts at row 0 because the keypad has key codes as well.
    info.lampSearchStart = kFirstLineFeatureRow;
    info.secondLamps = false;
    info.maxBoardType = kBoardTypeOther;
    // The highest index, not a count: twelve keys give 11, the 0xB in the row of Line/Feature 12.
    info.maxBoardIndex = kLineFeatureKeys - 1;
    info.addressCapFlags = 0x10420;
    info.maxConference = 8;
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    info.mwiHookRecovery = true;
    return info;
}();

} // namespace tsp::provider::pbx::optiset
