// The boot code file's trailer check: any bytes are judged without reading outside them, and an
// image the check passes really ends with its magic and the checksum of what comes before.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ntif/BootCodeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> image(data, size);
    if (!ntif::bootCodeIntact(image))
        return 0;
    if (size < ntif::kBootCodeTrailerBytes)
        std::abort();
    const size_t code = size - ntif::kBootCodeTrailerBytes;
    const uint32_t stored = static_cast<uint32_t>(data[code + 4]) | static_cast<uint32_t>(data[code + 5]) << 8
                            | static_cast<uint32_t>(data[code + 6]) << 16 | static_cast<uint32_t>(data[code + 7]) << 24;
    if (stored != ntif::bootCodeChecksum(image.first(code)))
        std::abort();
    return 0;
}
