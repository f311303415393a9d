#pragma once

// QLTSPUI, the configuration UI of the service provider QLTSP32: the eight TUISPI_ functions
// TAPI calls (platform/tapi/Tuispi.h) and the configuration functions other programs use over
// the lines' records ("DeviceConfiguration" under each line's key of the provider).
//
// Records are the provider's tspconfig_tag, opaque here: callers hold them by pointer. A record
// from GetCfgFromRegistry or EditCfgWithUI is released with DestroyCfg; DestroyCfg of any other
// pointer, or of one already released, does nothing.

#include <cstdint>

#include "platform/tapi/Tuispi.h"

#define QLTSPUI_API __attribute__((visibility("default")))

extern "C" {

struct tspconfig_tag;

// The number of lines the boards reported when the library was first used (0 when they were
// not running).
QLTSPUI_API DWORD TSP_GetNumLineDevices();
// 0, the record copied and *length set to its size; -1 no buffer or length, or no line key;
// -2 the buffer is smaller (length kept); -3 no such line; -4 no record; -5 no provider.
QLTSPUI_API LONG TSP_GetLineConfig(DWORD line, void* buffer, DWORD* length);
// 0 written; -1 no record, or one that is not a sound record of the provider's DSP kind; -3 no
// such line; -4 a key cannot be created; -5 no provider, or the write failed.
QLTSPUI_API LONG TSP_SetLineConfig(DWORD line, const void* record, DWORD length);

// The record under a line key path ("Software\...\Provider2\LineDevice0"), or null.
QLTSPUI_API tspconfig_tag* GetCfgFromRegistry(const char16_t* keyPath);
// Writes `length` bytes of the record as the key's "DeviceConfiguration"; nonzero when written.
QLTSPUI_API int PutCfgIntoRegistry(const char16_t* keyPath, const tspconfig_tag* record, DWORD length);
QLTSPUI_API void DestroyCfg(tspconfig_tag* record);
// Shows the line's configuration sheet over a copy of the record (or the defaults when there is
// none); Apply writes to the key path when one is given. The edited record after OK, else null.
QLTSPUI_API tspconfig_tag* EditCfgWithUI(const tspconfig_tag* record, const char16_t* keyPath, uint32_t line);
// The copy-ports dialog over the provider's ports; 0.
QLTSPUI_API int EditCfgWithProviderUI(TUISPIDLLCALLBACK callback, uintptr_t owner, uint32_t permanentProviderID,
                                      uint32_t ports);

} // extern "C"
