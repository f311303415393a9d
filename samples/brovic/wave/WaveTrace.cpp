/*
 * Turns wave result codes into fixed texts and writes diagnostics to the debug output, errors
 * passing through the same waveTrace() as plain lines.
 */
#include "samples/brovic/wave/WaveTrace.h"

#include "platform/debugout/DebugOutput.h"

namespace brovic {

const char* waveErrorText(platform::wave::MmResult result)
{
    using namespace platform::wave;
    switch (result) {
    case kBadDeviceId: return "Bad device id";
    case kAllocated: return "Resource is already allocated";
    case kInvalidHandle: return "Invalid device handle";
    case kNoMemory: return "Out of memory";
    case kHandleBusy: return "Device in use by another thread";
    case kBadFormat: return "No wave device supports format";
    case kUnprepared: return "Header not prepared";
    // Success has no text of its own and would end up here, so callers test for kNoError first.
    default: return "Unknown error";
    }
}

void waveTrace(const std::string& text)
{
    platform::debugout::write(text);
}

void waveTraceError(platform::wave::MmResult result)
{
    waveTrace(waveErrorText(result));
}

} // namespace brovic
