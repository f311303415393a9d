/*
 * Pairs each exported function name with its number in one compile-time array, running from 1 to
 * 41 in ascending order without a gap. The header holds data only, for code that compares or looks
 * up exports.
 */
#pragma once

// The fixed export ordinals that importers bind the library's functions by. A test holds the
// library's exported set against this table.

#include <array>
#include <cstdint>
#include <string_view>

namespace ntif {

struct ExportOrdinal {
    uint16_t ordinal;
    std::string_view name;
};

// Changes together with the list below: an entry too many does not compile, but one too few leaves
// a last element with ordinal 0 and an empty name, and no error.
constexpr size_t kExportCount = 41;

// The entry at index n holds ordinal n + 1, so index 20 is 21, KWXIF_SendCommandC. Renumbering
// would send importers bound by number to another function.
constexpr std::array<ExportOrdinal, kExportCount> kExportOrdinals = {{
    {1, "KWX_ConfigGetChannelMap"},
    {2, "KWX_ConfigGetChannelOwner"},
    {3, "KWX_ConfigGetDevCfg"},
    {4, "KWX_ConfigGetDevId"},
    {5, "KWX_ConfigGetDevStatus"},
    {6, "KWX_ConfigGetDevVersion"},
    {7, "KWX_ConfigGetNumDevices"},
    {8, "KWX_ConfigGetNumPorts"},
    {9, "KWX_ConfigGetPortStatus"},
    {10, "KWX_ConfigGetSystem"},
    {11, "KWX_ConfigRemoveDevice"},
    {12, "KWX_ConfigSetChannelMap"},
    {13, "KWX_ConfigSetDevCfg"},
    {14, "KWX_ConfigSetDevId"},
    {15, "KWX_ConfigSetSystem"},
    {16, "KWX_GetServiceStatus"},
    {17, "KWX_StartService"},
    {18, "KWX_StopService"},
    {19, "KWXIF_GetNumDevices"},
    {20, "KWXIF_GetUniqueIdentifier"},
    {21, "KWXIF_SendCommandC"},
    {22, "KWXIF_SendCommandV"},
    {23, "KWXIF_SendCommandB"},
    {24, "KWXIF_GetStatus"},
    {25, "KWXIF_GetEvent"},
    {26, "KWXIF_InitEventQueue"},
    {27, "KWXIF_CancelGetEvent"},
    {28, "KWXIF_GetTraceEvent"},
    {29, "KWXIF_GetStartupResults"},
    {30, "KWXIF_Reset"},
    {31, "KWXIF_GetProductId"},
    {32, "KWXIF_GetNumChannels"},
    {33, "KWXIF_ReportEvent"},
    {34, "KWXIF_RunApplication"},
    {35, "KWXIF_LoadFpgas"},
    {36, "KWXIF_WriteBootCode"},
    {37, "KWXIF_GetDeviceIndex"},
    {38, "KWXIF_RunPOST"},
    {39, "KWXIF_DebugMem"},
    {40, "KWX_SerialNumberToString"},
    {41, "KWXIF_GetDriverVersion"},
}};

} // namespace ntif
