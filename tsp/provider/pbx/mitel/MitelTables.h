#pragma once

// The Mitel SX's emulated Superset 430 as the provider sees it: its one model row (four rows of
// forty columns), the 38-row key layout (keypad, the set's fixed keys, twelve line appearances and
// the six soft keys), the configurable-button and feature-code rows, the soft-key functions and
// the class values the frame works from.

#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx::mitel {

// Rows of the layout (without its end row).
constexpr DWORD kLayoutRows = 38;
constexpr DWORD kFirstAppearanceRow = 20;
constexpr DWORD kAppearances = 12;
constexpr DWORD kFirstSoftkeyRow = 32;
constexpr DWORD kSoftkeys = 6;
// The key code (and board position) of soft key 0; soft key n is kFirstSoftkeyCode + n.
constexpr DWORD kFirstSoftkeyCode = 0x25;

// Button functions of this set besides the frame's.
constexpr DWORD kFunctionSuperkey = 34; // the Display key
constexpr DWORD kFunctionMessageIndicator = 38;

// The soft-key functions the board reports and presses (TSDI_SK_ numbering).
constexpr DWORD kSkBackspace = 1;
constexpr DWORD kSkAddHeld = 2;
constexpr DWORD kSkBackToHeld = 3;
constexpr DWORD kSkConference = 4;
constexpr DWORD kSkHangUp = 5;
constexpr DWORD kSkNewCall = 11;
constexpr DWORD kSkRelease = 13;
constexpr DWORD kSkSplit = 14;
constexpr DWORD kSkTrade = 15;
constexpr DWORD kSkTransConf = 16;

// The soft-key functions the line keeps positions of, in the table's order.
constexpr DWORD kTrackedSoftkeys[] = {kSkAddHeld, kSkBackToHeld, kSkConference, kSkHangUp,
                                      kSkRelease, kSkTransConf,  kSkSplit,      kSkNewCall};
constexpr size_t kTrackedSoftkeyCount = sizeof(kTrackedSoftkeys) / sizeof(kTrackedSoftkeys[0]);

// The name a soft-key function is traced with ("TSDI_SK Unknown!" for another number).
const char* SoftkeyName(DWORD function);

extern const PhoneButtonInfo kLayout[kLayoutRows + 1];
extern const PhoneInfo kPhones[];
extern const ConfigurableButtonEntry kConfigurable[];
extern const FeatureCodeInfo kFeatureCodes[];
// The reason letters of the rule engine's answer: A and F forwarded, B busy, D direct, N no answer.
extern const ReasonLetter kReasonLetters[];
// The class values of CMitelSX.
extern const PbxClassInfo kMitelSXInfo;

} // namespace tsp::provider::pbx::mitel
