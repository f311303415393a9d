#pragma once

// The driver's "Parameters" values under its service key, read at driver entry by either
// driver model. A missing key or value reads as 0.

#include <cstdint>
#include <functional>
#include <string_view>

namespace driver::nt {

// The PCI vendor identifier the boards answer with: the earlier maker's, which the boards kept.
constexpr uint16_t kDefaultBoardVendorId = 0x10B5;
constexpr uint16_t kBoardDeviceId = 0x3000;

struct DriverParameters {
    uint32_t breakOnEntry = 0; // "BreakOnEntry"
    uint32_t traceLevel = 0;   // "TraceLevel": kept; the trace output is compiled out
    uint16_t vendorId = kDefaultBoardVendorId; // "VendorId": the board vendor setting, 0 = default
};

DriverParameters readDriverParameters(std::string_view registryPath);

// The common start of both entries: reads the parameters and stops in the debugger when
// "BreakOnEntry" asks for it (through `breakIn`; the debugger's break by default).
DriverParameters enterDriver(std::string_view registryPath, const std::function<void()>& breakIn = {});

} // namespace driver::nt
