#pragma once

// The Optiset sets as the provider sees them: four models ("Basic" and "Standard" without a
// display, "Advance" and "Advance Plus" with two rows of 24 columns), one 29-row layout for all of
// them (the keypad, twelve Line/Feature keys the line's configuration programs, the menu and
// volume keys), the configurable-button and feature-code rows and the class values the frame
// works from.

#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx::optiset {

// Rows of the layout (without its end row).
constexpr DWORD kLayoutRows = 29;
// Line/Feature key k (1 to 12) is row 11 + k.
constexpr DWORD kFirstLineFeatureRow = 12;
constexpr DWORD kLineFeatureKeys = 12;
// Line/Feature key k: key code 0x405E - k, second key code and lamp id 0x401E - k, board button
// id k - 1.
constexpr DWORD kLineFeatureKeyBase = 0x405E;
constexpr DWORD kLineFeatureLampBase = 0x401E;

// The keys the line's configuration programs on the Line/Feature keys (TAPI button functions).
constexpr DWORD kFunctionConference = 1;
constexpr DWORD kFunctionTransfer = 2;
constexpr DWORD kFunctionHold = 4;
constexpr DWORD kFunctionConnect = 7;
constexpr DWORD kFunctionMessageIndicator = 38;

// ostrelToPellam_buttonID's board button ids: type 0 the Line/Feature keys (index 0 to 11),
// type 1 index 0.
constexpr DWORD kBoardTypeLineFeature = 0;
constexpr DWORD kBoardTypeOther = 1;

extern const PhoneButtonInfo kLayout[kLayoutRows + 1];
extern const PhoneInfo kPhones[];
extern const ConfigurableButtonEntry kConfigurable[];
extern const FeatureCodeInfo kFeatureCodes[];
// The class values of COptiset.
extern const PbxClassInfo kOptisetInfo;

} // namespace tsp::provider::pbx::optiset
