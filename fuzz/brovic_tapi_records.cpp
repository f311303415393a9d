// Any bytes as a line's capabilities, a call's information and a "wave/out" identifier
// through Brovic's readers: every Size/Offset pair is checked before it is read, so no read
// leaves the bytes given (ASan sees a copy of exactly that size).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "samples/brovic/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const auto name = brovic::lineNameOf(bytes.data(), bytes.size());
    if (name.size() > brovic::kMaxLineName)
        __builtin_trap();
    brovic::callNumberOf(bytes.data(), bytes.size());
    brovic::waveOutOf(bytes.data(), bytes.size());
    return 0;
}
