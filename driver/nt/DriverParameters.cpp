#include "driver/nt/DriverParameters.h"

#include "platform/kernel/Debug.h"
#include "platform/kernel/Parameters.h"

namespace driver::nt {

namespace {
constexpr uint32_t kVendorIdMask = 0xFFFF;
}

DriverParameters readDriverParameters(std::string_view registryPath)
{
    using platform::kernel::readParameterDword;
    DriverParameters parameters;
    parameters.breakOnEntry = readParameterDword(registryPath, "BreakOnEntry");
    parameters.traceLevel = readParameterDword(registryPath, "TraceLevel");
    const uint32_t vendor = readParameterDword(registryPath, "VendorId") & kVendorIdMask;
    if (vendor != 0)
        parameters.vendorId = static_cast<uint16_t>(vendor);
    return parameters;
}

DriverParameters enterDriver(std::string_view registryPath, const std::function<void()>& breakIn)
{
    const DriverParameters parameters = readDriverParameters(registryPath);
    if (parameters.breakOnEntry != 0) {
        if (breakIn)
            breakIn();
        else
            platform::kernel::breakIntoDebugger();
    }
    QLPC_KTRACE(parameters.traceLevel, "Tovex: driver entry");
    return parameters;
}

} // namespace driver::nt
