// A LINEDEVCAPS record of any bytes, sizes and offsets through the trace monitor's line-name
// test: nothing outside the filled bytes is read (the record is copied into a buffer of exactly
// its size, so the address sanitizer sees any read past it), and the name found lies within
// them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "admin/trace/TapiDebugLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(copy.get(), data, size);
    const std::string name = admin::trace::lineNameOf(std::span<const uint8_t>(copy.get(), size));
    if (name.size() > size)
        std::abort();
    if (name.find('\0') != std::string::npos)
        std::abort();
    (void)name.find(admin::trace::kProviderWord);
    return 0;
}
