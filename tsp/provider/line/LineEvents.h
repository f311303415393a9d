#pragma once

// What the line's event handling reads out of the board's event records: the lamp modes, the
// hook-switch volumes and the data values of the DSP events.

#include <cstdint>

#include "platform/tapi/Types.h"

namespace tsp::provider {

namespace lineevents {
// Data values of the DSP events (hsk's event data).
constexpr uint32_t kDataNoAnswer = 2;
constexpr uint32_t kDataNoDialTone = 3;
constexpr uint32_t kDataNoRingback = 4;
constexpr uint32_t kDataStopped = 5;
constexpr uint32_t kDataDialToneLocal = 12;
constexpr uint32_t kDataDialToneExternal = 13;
constexpr uint32_t kDataDialToneSpecial = 14;
// The cancelled result of a DSP dial or tone.
constexpr uint32_t kDataCancelled = 23;
constexpr uint32_t kDataCed = 25;
constexpr uint32_t kDataCng = 26;
constexpr uint32_t kDataSitNoCircuit = 27;
constexpr uint32_t kDataSitVacantCircuit = 28;
constexpr uint32_t kDataSitReorder = 29;
constexpr uint32_t kDataSitOperatorIntercept = 30;
// The second word of a DSP event's device-specific call info.
constexpr DWORD kDevSpecificConnect = 17;
constexpr DWORD kDevSpecificAnsweringMachine = 18;
constexpr DWORD kDevSpecificCed = 20;
constexpr DWORD kDevSpecificPager = 21;
// Bit 31 of GetLampID_TSP's answer: the button's second lamp.
constexpr DWORD kSecondLampBit = 0x80000000;
// A cleared display never holds more blanks than the board's display buffer has text.
constexpr size_t kMaxBlankDisplay = 198;
} // namespace lineevents

// The TAPI lamp mode of a board lamp state: 1 off, 2 steady, 3 flash, 4 flutter, 5 wink, 6 broken
// flutter, anything else unknown.
DWORD LampModeFromBoard(uint32_t state);
// The volume of a voice-state event's volume index (0-3; above 3 the loudest).
DWORD HookSwitchVolume(uint32_t index);

} // namespace tsp::provider
