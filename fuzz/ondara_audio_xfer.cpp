// Recorded blocks of any byte count and content expanded into a played buffer of twice the block
// size: never more than that is written, nothing outside the buffer, and each sample is the
// table's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "samples/ondara/AudioXfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint32_t block = 1 + (static_cast<uint32_t>(data[0] | (data[1] << 8)) % 4096);
    const uint32_t recorded = static_cast<uint32_t>(data[2] | (data[3] << 8) | (data[4] << 16)) ;
    const uint8_t guard = data[5];
    data += 6;
    size -= 6;
    // The recorded buffer holds `block` bytes: what the input gives, the rest zero.
    std::vector<uint8_t> in(block, 0);
    for (size_t i = 0; i < block && i < size; ++i)
        in[i] = data[i];
    std::vector<uint8_t> out(2 * block + 32, guard);
    const uint32_t bytes = std::min(recorded, block);
    const uint32_t written = ondara::expandBlock(in.data(), bytes, out.data(), 2 * block);
    if (written > 2 * block || written != 2 * bytes)
        std::abort();
    for (size_t i = written; i < out.size(); ++i)
        if (out[i] != guard)
            std::abort();
    for (uint32_t i = 0; i < bytes; ++i) {
        const auto sample = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
        if (sample != ondara::kMuLawPlayTable[in[i]] || sample < -8031 || sample > 8031)
            std::abort();
    }
    return 0;
}
