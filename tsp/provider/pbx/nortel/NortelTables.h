#pragma once

// The Meridian 1 M2616 set as the provider sees it: its one model row, the 77-row key layout
// (keypad, Hold, Release, the message lamp, volume and the 60 programmable feature buttons),
// the configurable-button and feature-code rows, and the class values the frame works from.

#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx::nortel {

// Rows of the layout (without its end row) and of the board's button numbering.
constexpr DWORD kLayoutRows = 77;
constexpr DWORD kFeatureButtons = 60;
constexpr DWORD kFirstFeatureRow = 17;
constexpr DWORD kBoardButtonIDs = 59;

// Button functions of this set besides the frame's.
constexpr DWORD kFunctionDrop = 3;
constexpr DWORD kFunctionCallID = 34;          // the Display key
constexpr DWORD kFunctionMessageIndicator = 38;
// The ACD pilot: a private function that counts as a call appearance.
constexpr DWORD kFunctionAcdPilot = 0x80000001;
// The kind bit of a configurable row that the matching of keys skips (a three-party key).
constexpr DWORD kKindThreeParty = 4;

extern const PhoneButtonInfo kLayout[kLayoutRows + 1];
extern const PhoneInfo kPhones[];
extern const ConfigurableButtonEntry kConfigurable[];
extern const FeatureCodeInfo kFeatureCodes[];
// The class values of CNorM1 (its traces, tables, search rows and limits).
extern const PbxClassInfo kNorM1Info;

} // namespace tsp::provider::pbx::nortel
