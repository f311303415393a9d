// The boot code image reader, fed whatever a flash write closes.
#include <cstddef>
#include <cstdint>

#include "sim/images/BootCodeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto info = sim::images::readBootCode({data, size});
    if (info.ok() && info.codeSize + sim::images::bootcode::kTrailerSize != size)
        __builtin_trap();
    return 0;
}
