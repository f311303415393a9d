// The Dterm tables: the set models, the Dterm Series III keys, the configurable and feature-code
// rows, and the class's values for the shared frame.

#include "tsp/provider/pbx/nec/NECdt.h"

namespace tsp::provider::pbx::nec {

namespace {
// Fills the last column of kDtermLayout for keys that are not line keys. Zero cannot serve there,
// because it is a real index: row 12, "Line/Feature 1", has 0. A new fixed key needs this marker
// as well, or its row would carry the same board index as the first line key.
constexpr DWORD kNB = kNoBoardButton;
} // namespace

// Rows 0-11 the keypad, 12-35 the 24 line keys (board button type 0, index 0-23), then the fixed
// keys; each key has at most one lamp.
constexpr PhoneButtonInfo kDtermLayout[] = {
    {u"0", 8, 46, 0, 0x2A, 0x2F, 0, 0, kNB}, // 0
    {u"1", 8, 46, 0, 0x21, 0x2F, 0, 0, kNB}, // 1
    {u"2", 8, 46, 0, 0x22, 0x2F, 0, 0, kNB}, // 2
    {u"3", 8, 46, 0, 0x23, 0x2F, 0, 0, kNB}, // 3
    {u"4", 8, 46, 0, 0x24, 0x2F, 0, 0, kNB}, // 4
    {u"5", 8, 46, 0, 0x25, 0x2F, 0, 0, kNB}, // 5
    {u"6", 8, 46, 0, 0x26, 0x2F, 0, 0, kNB}, // 6
    {u"7", 8, 46, 0, 0x27, 0x2F, 0, 0, kNB}, // 7
    {u"8", 8, 46, 0, 0x28, 0x2F, 0, 0, kNB}, // 8
    {u"9", 8, 46, 0, 0x29, 0x2F, 0, 0, kNB}, // 9
    {u"*", 8, 46, 0, 0x2B, 0x2F, 0, 0, kNB}, // 10
    {u"#", 8, 46, 0, 0x2C, 0x2F, 0, 0, kNB}, // 11
    {u"Line/Feature 1", 2, 0, 1, 0x10, 0x10, 0x1000, 0, 0}, // 12
    {u"Line/Feature 2", 2, 0, 1, 0x11, 0x11, 0x1001, 0, 0x1}, // 13
    {u"Line/Feature 3", 2, 0, 1, 0x12, 0x12, 0x1002, 0, 0x2}, // 14
    {u"Line/Feature 4", 2, 0, 1, 0x13, 0x13, 0x1003, 0, 0x3}, // 15
    {u"Line/Feature 5", 2, 0, 1, 0x14, 0x14, 0x1004, 0, 0x4}, // 16
    {u"Line/Feature 6", 2, 0, 1, 0x15, 0x15, 0x1005, 0, 0x5}, // 17
    {u"Line/Feature 7", 2, 0, 1, 0x16, 0x16, 0x1006, 0, 0x6}, // 18
    {u"Line/Feature 8", 2, 0, 1, 0x17, 0x17, 0x1007, 0, 0x7}, // 19
    {u"Line/Feature 9", 2, 0, 1, 0x18, 0x18, 0x1008, 0, 0x8}, // 20
    {u"Line/Feature 10", 2, 0, 1, 0x19, 0x19, 0x1009, 0, 0x9}, // 21
    {u"Line/Feature 11", 2, 0, 1, 0x1A, 0x1A, 0x100A, 0, 0xA}, // 22
    {u"Line/Feature 12", 2, 0, 1, 0x1B, 0x1B, 0x100B, 0, 0xB}, // 23
    {u"Line/Feature 13", 2, 0, 1, 0x1C, 0x1C, 0x100C, 0, 0xC}, // 24
    {u"Line/Feature 14", 2, 0, 1, 0x1D, 0x1D, 0x100D, 0, 0xD}, // 25
    {u"Line/Feature 15", 2, 0, 1, 0x1E, 0x1E, 0x100E, 0, 0xE}, // 26
    {u"Line/Feature 16", 2, 0, 1, 0x1F, 0x1F, 0x100F, 0, 0xF}, // 27
    {u"Line/Feature 17", 2, 0, 1, 0xA0, 0xA0, 0x1010, 0, 0x10}, // 28
    {u"Line/Feature 18", 2, 0, 1, 0xA1, 0xA1, 0x1011, 0, 0x11}, // 29
    {u"Line/Feature 19", 2, 0, 1, 0xA2, 0xA2, 0x1012, 0, 0x12}, // 30
    {u"Line/Feature 20", 2, 0, 1, 0xA3, 0xA3, 0x1013, 0, 0x13}, // 31
    {u"Line/Feature 21", 2, 0, 1, 0xA4, 0xA4, 0x1014, 0, 0x14}, // 32
    {u"Line/Feature 22", 2, 0, 1, 0xA5, 0xA5, 0x1015, 0, 0x15}, // 33
    {u"Line/Feature 23", 2, 0, 1, 0xA6, 0xA6, 0x1016, 0, 0x16}, // 34
    {u"Line/Feature 24", 2, 0, 1, 0xA7, 0xA7, 0x1017, 0, 0x17}, // 35
    {u"Transfer", 4, 2, 0, 0x50, 0, 0, 0, kNB}, // 36
    {u"LNR SPD", 4, 46, 0, 0x51, 0, 0x5005, 0, kNB}, // 37
    {u"Conference", 4, 1, 0, 0x52, 0, 0x5002, 0, kNB}, // 38
    {u"Hold", 4, 4, 0, 0x53, 0, 0, 0, kNB}, // 39
    {u"Recall", 4, 5, 0, 0x54, 0, 0, 0, kNB}, // 40
    {u"FNC", 4, 46, 0, 0x55, 0, 0x5003, 0, kNB}, // 41
    {u"Answer", 4, 46, 0, 0x56, 0, 0x5006, 0, kNB}, // 42
    {u"Speaker", 4, 21, 0, 0x57, 0, 0x5007, 0, kNB}, // 43
    {u"MWI", 4, 38, 0, 0, 0, 0x5001, 0, kNB}, // 44
    {u"ICM", 4, 46, 0, 0, 0, 0x5008, 0, kNB}, // 45
    {u"MIC", 4, 46, 0, 0, 0, 0x5009, 0, kNB}, // 46
    {u"Application 1", 16, 46, 0, 0x30, 0x30, 0, 0, kNB}, // 47
    {u"Application 2", 16, 46, 0, 0x31, 0x31, 0, 0, kNB}, // 48
    {u"Application 3", 16, 46, 0, 0x32, 0x32, 0, 0, kNB}, // 49
    {u"Application 4", 16, 46, 0, 0x33, 0x33, 0, 0, kNB}, // 50
    {u"Application 5", 16, 46, 0, 0x34, 0x34, 0, 0, kNB}, // 51
    {u"Application 6", 16, 46, 0, 0x35, 0x35, 0, 0, kNB}, // 52
    {u"Application 7", 16, 46, 0, 0x36, 0x36, 0, 0, kNB}, // 53
    {u"Application 8", 16, 46, 0, 0x37, 0x37, 0, 0, kNB}, // 54
    {u"Application 9", 16, 46, 0, 0x38, 0x38, 0, 0, kNB}, // 55
    {u"Application 10", 16, 46, 0, 0x39, 0x39, 0, 0, kNB}, // 56
    {u"Application 11", 16, 46, 0, 0x3A, 0x3A, 0, 0, kNB}, // 57
    {u"Application 12", 16, 46, 0, 0x3B, 0x3B, 0, 0, kNB}, // 58
    {u"Application 13", 16, 46, 0, 0x3C, 0x3C, 0, 0, kNB}, // 59
    {u"Application 14", 16, 46, 0, 0x3D, 0x3D, 0, 0, kNB}, // 60
    {u"Application 15", 16, 46, 0, 0x3E, 0x3E, 0, 0, kNB}, // 61
    {u"Application 16", 16, 46, 0, 0x3F, 0x3F, 0, 0, kNB}, // 62
    {u"Application 17", 16, 46, 0, 0x40, 0x40, 0, 0, kNB}, // 63
    {u"Application 18", 16, 46, 0, 0x41, 0x41, 0, 0, kNB}, // 64
    {u"Application 19", 16, 46, 0, 0x42, 0x42, 0, 0, kNB}, // 65
    {u"Application 20", 16, 46, 0, 0x43, 0x43, 0, 0, kNB}, // 66
    {u"Volume Up", 16, 19, 0, 0x5F, 0, 0, 0, kNB}, // 67
    {u"Volume Down", 16, 20, 0, 0x5E, 0, 0, 0, kNB}, // 68
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// "Dterm Series E" has no layout: its line makes no buttons.
constexpr PhoneInfo kNecPhones[] = {
    {u"Dterm Series III", 2, 20, kDtermLayout},
    {u"Dterm Series E", 3, 24, nullptr},
    {nullptr, 0, 0, nullptr},
};

namespace {

// Holds one entry, the call appearance, which uses the same function constant as the shared line
// code. The row with a null name ends the table in place of a count, so a new entry goes above it.
constexpr ConfigurableButtonEntry kConfigurable[] = {
    {u"Call Appearance", 1, kModeCall, line::kButtonFunctionCallAppearance, 0, 1,
     u"originate or answer a telephone call."},
    {nullptr},
};

// Ended in the same way, by a row of null pointers. A row whose code is an empty string is still
// an entry, since its pointers are not null.
constexpr FeatureCodeInfo kFeatureCodes[] = {
    {u"Feature Codes Not Used", u""},
    {nullptr, nullptr},
};

} // namespace

// Built by a lambda that is called on the spot, so the fields can be assigned one by one while the
// finished object stays const. A field not named here keeps what PbxClassInfo's own initialisation
// gives it. C++ does not fix the order of dynamic initialisation between source files, so static
// initialisers elsewhere should not read this object.
const PbxClassInfo kNecClassInfo = [] {
    // These four values are matched by position, not by name: the order must follow the first
    // members of PbxClassInfo. kNecPhones also lists the model with a null layout, so code that
    // walks the models has to test the layout before reading rows from it.
    PbxClassInfo info{"CNECdt", "CNECdt Constructor", "Start CNECdt Destructor", kNecPhones};
    info.phoneInfoTrace = PhoneInfoTrace::NameRowsColumns;
    info.traceModelNotFound = true;
    // Row 0 is the keypad's "0", so a search for a key takes in the twelve keypad rows. Lamps have
    // their own start row below, as the keypad rows carry no lamp code.
    info.keySearchStart = 0;
    info.lampSearchStart = kFirstSetRow;
    info.lampErrorTrace = "CNECdt::GetLampID_TSP() error return";
    // The column after the lamp code is 0 in every row of kDtermLayout, for instance 0x1000 then 0
    // for "Line/Feature 1". A row with a second lamp would need this changed too.
    info.secondLamps = false;
    // Line keys are type 0 index 0-23; the one key of type 1 is index 0 (checked by the class).
    info.maxBoardType = 1;
    // Must match the highest board index in kDtermLayout: row 35, "Line/Feature 24", has 0x17,
    // which is 23. If line keys are added to the layout, this bound has to grow with them.
    info.maxBoardIndex = 23;
    info.addressCapFlags = 0x10420;
    info.maxConference = 3;
    // Both tables are constexpr at namespace scope and so have static storage: they stay valid for
    // as long as this object may refer to them.
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    // Message waiting goes out for the call it came with, selected or not.
    info.mwiAnyCall = true;
    return info;
}();

} // namespace tsp::provider::pbx::nec
