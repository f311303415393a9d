/*
 * Supplies the constant data from which the frame drives one Meridian 1 set; apart from the
 * initializer of the class values there is no logic here. The class values point to the model
 * list, whose row points to the key layout, and also to the configurable-button and feature-code
 * rows. A row's position in the layout is its button id, so inserting or moving a row renumbers
 * the keys after it. The tables end with a row whose name is null. The header's extern
 * declarations give these const objects external linkage, so it has to be included before the
 * definitions.
 */
#include "tsp/provider/pbx/nortel/NortelTables.h"

namespace tsp::provider::pbx::nortel {

namespace {
// Stands in the keypad rows, which carry no button function. The feature buttons hold 0 in that
// column instead, and the two values are not interchangeable.
constexpr DWORD kNone = line::kButtonFunctionNone;
// Marks a row that the board does not number: the 17 fixed keys before the feature buttons, and
// feature button 7. That one gap is why 60 feature buttons share only 59 board ids.
constexpr DWORD kNB = kNoBoardButton;
} // namespace

// Feature button n is row 17 + n: key 0x1100 + n (0x2100, 0x2500, 0x2900 for the next sixteens),
// lamp 0x1000 + n (0x2000, 0x2400, 0x2800); board button n up to 6, none for 7, n - 1 from 8.
const PhoneButtonInfo kLayout[kLayoutRows + 1] = {
    {u"0", kModeKeypad, kNone, 0, 0x1110, 0, 0, 0, kNB},
    {u"1", kModeKeypad, kNone, 0, 0x1111, 0, 0, 0, kNB},
    {u"2", kModeKeypad, kNone, 0, 0x1112, 0, 0, 0, kNB},
    {u"3", kModeKeypad, kNone, 0, 0x1113, 0, 0, 0, kNB},
    {u"4", kModeKeypad, kNone, 0, 0x1114, 0, 0, 0, kNB},
    {u"5", kModeKeypad, kNone, 0, 0x1115, 0, 0, 0, kNB},
    {u"6", kModeKeypad, kNone, 0, 0x1116, 0, 0, 0, kNB},
    {u"7", kModeKeypad, kNone, 0, 0x1117, 0, 0, 0, kNB},
    {u"8", kModeKeypad, kNone, 0, 0x1118, 0, 0, 0, kNB},
    {u"9", kModeKeypad, kNone, 0, 0x1119, 0, 0, 0, kNB},
    {u"*", kModeKeypad, kNone, 0, 0x111A, 0, 0, 0, kNB},
    {u"#", kModeKeypad, kNone, 0, 0x111B, 0, 0, 0, kNB},
    {u"Hold", kModeFeature, 4, 0, 0x1132, 0, 0, 0, kNB},
    {u"Release", kModeFeature, 3, 0, 0x1135, 0, 0, 0, kNB},
    {u"Message", kModeDummy, 38, 0, 0, 0, 0x1010, 0, kNB},
    {u"Volume Down", kModeLocal, 20, 0, 0x1138, 0, 0, 0, kNB},
    {u"Volume Up", kModeLocal, 19, 0, 0x1131, 0, 0, 0, kNB},
    {u"Feature Button 0 ", kModeCall, 0, 1, 0x1100, 0, 0x1000, 0, 0x0000}, // 17
    {u"Feature Button 1 ", kModeCall, 0, 1, 0x1101, 0, 0x1001, 0, 0x0001}, // 18
    {u"Feature Button 2 ", kModeCall, 0, 1, 0x1102, 0, 0x1002, 0, 0x0002}, // 19
    {u"Feature Button 3 ", kModeCall, 0, 1, 0x1103, 0, 0x1003, 0, 0x0003}, // 20
    {u"Feature Button 4 ", kModeCall, 0, 1, 0x1104, 0, 0x1004, 0, 0x0004}, // 21
    {u"Feature Button 5 ", kModeCall, 0, 1, 0x1105, 0, 0x1005, 0, 0x0005}, // 22
    {u"Feature Button 6 ", kModeCall, 0, 1, 0x1106, 0, 0x1006, 0, 0x0006}, // 23
    {u"Feature Button 7 ", kModeCall, 0, 1, 0x1107, 0, 0x1007, 0, kNB}, // 24
    {u"Feature Button 8 ", kModeCall, 0, 1, 0x1108, 0, 0x1008, 0, 0x0007}, // 25
    {u"Feature Button 9 ", kModeCall, 0, 1, 0x1109, 0, 0x1009, 0, 0x0008}, // 26
    {u"Feature Button 10", kModeCall, 0, 1, 0x110A, 0, 0x100A, 0, 0x0009}, // 27
    {u"Feature Button 11", kModeCall, 0, 1, 0x110B, 0, 0x100B, 0, 0x000A}, // 28
    {u"Feature Button 12", kModeCall, 0, 1, 0x110C, 0, 0x100C, 0, 0x000B}, // 29
    {u"Feature Button 13", kModeCall, 0, 1, 0x110D, 0, 0x100D, 0, 0x000C}, // 30
    {u"Feature Button 14", kModeCall, 0, 1, 0x110E, 0, 0x100E, 0, 0x000D}, // 31
    {u"Feature Button 15", kModeCall, 0, 1, 0x110F, 0, 0x100F, 0, 0x000E}, // 32
    {u"Feature Button 16", kModeCall, 0, 1, 0x2100, 0, 0x2000, 0, 0x000F}, // 33
    {u"Feature Button 17", kModeCall, 0, 1, 0x2101, 0, 0x2001, 0, 0x0010}, // 34
    {u"Feature Button 18", kModeCall, 0, 1, 0x2102, 0, 0x2002, 0, 0x0011}, // 35
    {u"Feature Button 19", kModeCall, 0, 1, 0x2103, 0, 0x2003, 0, 0x0012}, // 36
    {u"Feature Button 20", kModeCall, 0, 1, 0x2104, 0, 0x2004, 0, 0x0013}, // 37
    {u"Feature Button 21", kModeCall, 0, 1, 0x2105, 0, 0x2005, 0, 0x0014}, // 38
    {u"Feature Button 22", kModeCall, 0, 1, 0x2106, 0, 0x2006, 0, 0x0015}, // 39
    {u"Feature Button 23", kModeCall, 0, 1, 0x2107, 0, 0x2007, 0, 0x0016}, // 40
    {u"Feature Button 24", kModeCall, 0, 1, 0x2108, 0, 0x2008, 0, 0x0017}, // 41
    {u"Feature Button 25", kModeCall, 0, 1, 0x2109, 0, 0x2009, 0, 0x0018}, // 42
    {u"Feature Button 26", kModeCall, 0, 1, 0x210A, 0, 0x200A, 0, 0x0019}, // 43
    {u"Feature Button 27", kModeCall, 0, 1, 0x210B, 0, 0x200B, 0, 0x001A}, // 44
    {u"Feature Button 28", kModeCall, 0, 1, 0x210C, 0, 0x200C, 0, 0x001B}, // 45
    {u"Feature Button 29", kModeCall, 0, 1, 0x210D, 0, 0x200D, 0, 0x001C}, // 46
    {u"Feature Button 30", kModeCall, 0, 1, 0x210E, 0, 0x200E, 0, 0x001D}, // 47
    {u"Feature Button 31", kModeCall, 0, 1, 0x210F, 0, 0x200F, 0, 0x001E}, // 48
    {u"Feature Button 32", kModeCall, 0, 1, 0x2500, 0, 0x2400, 0, 0x001F}, // 49
    {u"Feature Button 33", kModeCall, 0, 1, 0x2501, 0, 0x2401, 0, 0x0020}, // 50
    {u"Feature Button 34", kModeCall, 0, 1, 0x2502, 0, 0x2402, 0, 0x0021}, // 51
    {u"Feature Button 35", kModeCall, 0, 1, 0x2503, 0, 0x2403, 0, 0x0022}, // 52
    {u"Feature Button 36", kModeCall, 0, 1, 0x2504, 0, 0x2404, 0, 0x0023}, // 53
    {u"Feature Button 37", kModeCall, 0, 1, 0x2505, 0, 0x2405, 0, 0x0024}, // 54
    {u"Feature Button 38", kModeCall, 0, 1, 0x2506, 0, 0x2406, 0, 0x0025}, // 55
    {u"Feature Button 39", kModeCall, 0, 1, 0x2507, 0, 0x2407, 0, 0x0026}, // 56
    {u"Feature Button 40", kModeCall, 0, 1, 0x2508, 0, 0x2408, 0, 0x0027}, // 57
    {u"Feature Button 41", kModeCall, 0, 1, 0x2509, 0, 0x2409, 0, 0x0028}, // 58
    {u"Feature Button 42", kModeCall, 0, 1, 0x250A, 0, 0x240A, 0, 0x0029}, // 59
    {u"Feature Button 43", kModeCall, 0, 1, 0x250B, 0, 0x240B, 0, 0x002A}, // 60
    {u"Feature Button 44", kModeCall, 0, 1, 0x250C, 0, 0x240C, 0, 0x002B}, // 61
    {u"Feature Button 45", kModeCall, 0, 1, 0x250D, 0, 0x240D, 0, 0x002C}, // 62
    {u"Feature Button 46", kModeCall, 0, 1, 0x250E, 0, 0x240E, 0, 0x002D}, // 63
    {u"Feature Button 47", kModeCall, 0, 1, 0x250F, 0, 0x240F, 0, 0x002E}, // 64
    {u"Feature Button 48", kModeCall, 0, 1, 0x2900, 0, 0x2800, 0, 0x002F}, // 65
    {u"Feature Button 49", kModeCall, 0, 1, 0x2901, 0, 0x2801, 0, 0x0030}, // 66
    {u"Feature Button 50", kModeCall, 0, 1, 0x2902, 0, 0x2802, 0, 0x0031}, // 67
    {u"Feature Button 51", kModeCall, 0, 1, 0x2903, 0, 0x2803, 0, 0x0032}, // 68
    {u"Feature Button 52", kModeCall, 0, 1, 0x2904, 0, 0x2804, 0, 0x0033}, // 69
    {u"Feature Button 53", kModeCall, 0, 1, 0x2905, 0, 0x2805, 0, 0x0034}, // 70
    {u"Feature Button 54", kModeCall, 0, 1, 0x2906, 0, 0x2806, 0, 0x0035}, // 71
    {u"Feature Button 55", kModeCall, 0, 1, 0x2907, 0, 0x2807, 0, 0x0036}, // 72
    {u"Feature Button 56", kModeCall, 0, 1, 0x2908, 0, 0x2808, 0, 0x0037}, // 73
    {u"Feature Button 57", kModeCall, 0, 1, 0x2909, 0, 0x2809, 0, 0x0038}, // 74
    {u"Feature Button 58", kModeCall, 0, 1, 0x290A, 0, 0x280A, 0, 0x0039}, // 75
    {u"Feature Button 59", kModeCall, 0, 1, 0x290B, 0, 0x280B, 0, 0x003A}, // 76
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The name is compared exactly: "2616 " with a trailing space finds no model, and the line then
// has no phone information and no buttons. The 2 and 24 are the rows and columns of the display,
// so a full screen is 48 characters and its second row starts at offset 24.
const PhoneInfo kPhones[] = {
    {u"2616", 2, 24, kLayout},
    {nullptr, 0, 0, nullptr},
};

// Rows are also addressed by position, so index 5 answers "Display" and index 6, the end row,
// answers a null name. A key in a stored record is matched by its function number. Both conference
// rows carry the same function, and the kind bit on the three-party row makes the matching pass
// over it, so a conference key becomes "Six Party Conference" although the other row comes first.
// A function with no row here, such as 8, leaves the key as the layout made it.
const ConfigurableButtonEntry kConfigurable[] = {
    {u"Directory Number", 1, kModeCall, line::kButtonFunctionCallAppearance, 0, 1,
     u"originate or answer a telephone call."},
    {u"ACD Pilot", 1, kModeCall, kFunctionAcdPilot, 0, 1, u"answer a telephone call to an ACD group."},
    {u"Three Party Conference", 0, kModeFeature, line::kButtonFunctionConference, kKindThreeParty, 0,
     u"assemble a three-party conference."},
    {u"Six Party Conference", 0, kModeFeature, line::kButtonFunctionConference, 0, 0,
     u"assemble a six-party conference."},
    {u"Call Transfer", 0, kModeFeature, line::kButtonFunctionTransfer, 0, 0, u"transfer a call to another station."},
    {u"Display", 0, kModeFeature, kFunctionCallID, 0, 0, u"view the caller ID of an incoming call."},
    {nullptr},
};

// One row says that the set has no feature codes. Its code is an empty string and not null, so
// index 0 gives a description and a code, while index 1 reaches the end row and gives null.
const FeatureCodeInfo kFeatureCodes[] = {
    {u"Feature Codes Not Used", u""},
    {nullptr, nullptr},
};

// A lambda called on the spot fills the structure field by field and returns it, which lets the
// object itself be const and lets each value be set by name.
const PbxClassInfo kNorM1Info = [] {
    PbxClassInfo info{"CNorM1", "CNorM1 Constructor", "Start CNorM1 Destructor", kPhones};
    info.phoneInfoTrace = PhoneInfoTrace::NameRowsColumns;
    info.traceModelNotFound = true;
    // Both searches begin at row 0, so the fixed keys are found as well: key code 0x1110 answers
    // row 0 and lamp 0x1010 answers row 14. A search for 0 answers -1, although several rows hold
    // 0 in those columns.
    info.keySearchStart = 0;
    info.lampSearchStart = 0;
    info.secondLamps = false;
    // A board button id carries a type in its high byte and an index in its low byte. Only type 0
    // is accepted, so 0x0107 is refused even though index 7 alone names row 25.
    info.maxBoardType = 0;
    // The highest valid index, not the count: 59 ids run from 0 to 58. Index 58 answers row 76,
    // the last feature button, and 59 is refused.
    info.maxBoardIndex = kBoardButtonIDs - 1;
    // Appears unchanged in dwAddrCapFlags of the line's addresses.
    info.addressCapFlags = 0x10020;
    // Becomes dwMaxNumConference of the line's addresses and agrees with the six-party row of the
    // configurable buttons.
    info.maxConference = 6;
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    info.reasonLetters = kCommonReasonLetters;
    // A printf format that takes the party as a narrow string. Its prefix lacks the "(vorka)" of
    // the three formats below, and the tests compare the finished line as a whole, so the texts
    // cannot be made uniform without changing those expectations.
    info.ruleTraces.callParty = "ParseDisplay: SetCallParty(%s)";
    info.ruleTraces.redirectingParty = "ParseDisplay(vorka): SetRedirectingParty(%s)";
    info.ruleTraces.reason = "ParseDisplay(vorka): SetReason(%1x)";
    info.ruleTraces.origin = "ParseDisplay(vorka): SetOrigin(%lx)";
    return info;
}();

} // namespace tsp::provider::pbx::nortel
