#pragma once

// The library's dialog templates, in dialog units: the Station page (132), the About page (100),
// the copy-ports dialog (158) and the Station Number dialog (159).

#include "platform/ui/Sheet.h"

namespace tsp::ui::dialog {

namespace id {
// Station page.
inline constexpr int kStation = 1015;
inline constexpr int kTimeout = 1016;
inline constexpr int kMwiSet = 1017;
inline constexpr int kMwiClear = 1018;
inline constexpr int kStatus = 1057;
inline constexpr int kResetDefaults = 1000;
// About page.
inline constexpr int kAboutProduct = 1101;
inline constexpr int kAboutRights = 1102;
inline constexpr int kAboutPurpose = 1103;
// Copy-ports dialog.
inline constexpr int kDestinations = 1275;
inline constexpr int kSources = 1276;
inline constexpr int kCopy = 1277;
inline constexpr int kExit = 1278;
// Station Number dialog.
inline constexpr int kPrompt = 1279;
inline constexpr int kStationNumber = 1280;
inline constexpr int kAppearances = 1287;
inline constexpr int kOkToAll = 1289;
inline constexpr int kOk = 1;
inline constexpr int kSkip = 2;
} // namespace id

const platform::ui::DialogTemplate& station();     // 132
const platform::ui::DialogTemplate& about();       // 100
const platform::ui::DialogTemplate& copyPorts();   // 158
const platform::ui::DialogTemplate& stationNumber(); // 159

} // namespace tsp::ui::dialog
