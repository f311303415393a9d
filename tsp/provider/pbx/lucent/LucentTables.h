#pragma once

// The Lucent 7400-series sets' tables: the two models, their shared 51-key layout (each call
// appearance with a status lamp and an in-use lamp), the configurable keys, the feature code, and
// CATT7400's values for the PBX frame.

#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx::lucent {

// Layout rows of the fixed keys the step machines press or read.
constexpr DWORD kRowConference = 12;
constexpr DWORD kRowDrop = 13;
constexpr DWORD kRowHold = 14;
constexpr DWORD kRowMessage = 15;
constexpr DWORD kRowTransfer = 16;
// The call appearances: rows 17-50, "Call Appearance/Feature 1" to "... 34".
constexpr DWORD kFirstAppearanceRow = 17;
constexpr DWORD kAppearances = 34;
// The lamps of an appearance key.
constexpr DWORD kStatusLamp = 0;
constexpr DWORD kInUseLamp = 1;

// Button function of the message lamp.
constexpr DWORD kFunctionMessageIndicator = 38;

extern const PhoneButtonInfo kLucentLayout[];
extern const PhoneInfo kLucentPhones[];
extern const ConfigurableButtonEntry kLucentConfigurable[];
extern const FeatureCodeInfo kLucentFeatureCodes[];
extern const PbxClassInfo kLucentClassInfo;

} // namespace tsp::provider::pbx::lucent
