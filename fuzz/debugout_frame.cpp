// A debug-output message as the reader takes it off the socket: any bytes, from any local
// process.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/debugout/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto frame = platform::debugout::decodeFrame(std::span<const uint8_t>(data, size));
    if (frame) {
        if (frame->text.size() > platform::debugout::kMaxTextBytes)
            std::abort();
        // What was accepted encodes again, and decodes to the same.
        auto again = platform::debugout::encodeFrame(frame->pid, frame->text);
        auto back = platform::debugout::decodeFrame(again);
        if (!back || back->pid != frame->pid || back->text != frame->text)
            std::abort();
    }
    return 0;
}
