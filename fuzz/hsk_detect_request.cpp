// Any detection words, ring count and call-progress time give a 6-byte request whose time-out
// never wraps: it is at most 65,535 ms and never below what the inputs ask for, up to that bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tsp/tsdi/SignalDetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    const uint16_t freq = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint16_t tone = static_cast<uint16_t>(data[2] | (data[3] << 8));
    const uint16_t rings = static_cast<uint16_t>(data[4] | (data[5] << 8));
    const uint32_t cpTime = static_cast<uint32_t>(data[6] | (data[7] << 8) | (data[8] << 16) | (data[9] << 24));
    const tsp::tsdi::DetectRequest r = tsp::tsdi::buildDetectRequest(freq, tone, rings, cpTime);
    if (r.bytes[0] != 1 || r.bytes[1] != 6)
        abort();
    uint64_t wanted = 0;
    const uint16_t mask = r.mask();
    if ((mask & 0x02) && (mask & 0x10))
        wanted = static_cast<uint64_t>(cpTime) * 10;
    else if ((mask & 0x02) && rings > 1)
        wanted = static_cast<uint64_t>(rings - 1) * 6000;
    const uint64_t expected = wanted > 0xFFFF ? 0xFFFF : wanted;
    if (r.timeout() != expected)
        abort();
    if ((r.reason == tsp::tsdi::PendingTimeout::None) != (r.timeout() == 0))
        abort();
    return 0;
}
