// The device socket's frame parser, as both the client and the service run it on what arrives:
// whatever the bytes, decoding never reads past them, and a frame that decodes encodes back to
// exactly the same bytes (the format has one spelling per frame).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/device/Frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> message(data, size);
    auto frame = platform::device::decodeFrame(message);
    if (!frame.ok())
        return 0;
    auto again = platform::device::encodeFrame(frame.value());
    if (!again.ok() || again->size() != size || !std::equal(again->begin(), again->end(), message.begin()))
        std::abort();
    (void)platform::device::isClientFrame(frame.value());
    return 0;
}
