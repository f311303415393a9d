/*
 * Estimates how long a dial string takes to send, from its digits, its commas and the three
 * timings, and derives the time limit from that.
 */
#include <algorithm>
#include <cstdint>

#include "tsp/provider/line/Call.h"

namespace tsp::provider {

DialTimeout ComputeDialTimeout(std::u16string_view digits, DWORD pause, DWORD digitDuration, DWORD interDigit)
{
    DialTimeout out;
    for (char16_t c : digits) {
        if (c >= u'0' && c <= u'9')
            ++out.digits;
        else if (c == u',')
            ++out.pauses;
    }
    using namespace dialtimeout;
    // Wide enough that no count or timing can overflow it.
    using Wide = __int128;
    // Seven digits have six gaps between them; a string without digits has 0, not -1.
    const Wide gaps = std::max(out.digits - 1, 0);
    const Wide total = gaps * interDigit * kUnitMs + Wide{out.pauses} * pause * kUnitMs +
                       Wide{out.digits} * digitDuration * kUnitMs + kSlackMs;
    out.computedMs = static_cast<int64_t>(std::min<Wide>(total, INT64_MAX));
    // Unlike computedMs, the limit never falls below kMinimumMs.
    out.timeoutMs = static_cast<DWORD>(std::clamp<Wide>(total, kMinimumMs, 0xFFFFFFFF));
    return out;
}

} // namespace tsp::provider
