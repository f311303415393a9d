// Any bytes the signal-detection process may send, cut into messages of any length, with any
// pending time-out reason: each gives at most one class-2 packet of a known code, and a time-out
// report clears the reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tsp/tsdi/SignalDetect.h"
#include "tsp/tsdi/tsdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto reason = static_cast<tsp::tsdi::PendingTimeout>(data[0] % 3);
    size_t at = 1;
    while (at < size) {
        const size_t length = data[at] % 8; // short, exact and long messages
        ++at;
        const size_t take = length < size - at ? length : size - at;
        const tsp::tsdi::PendingTimeout before = reason;
        const tsp::tsdi::SignalOutcome o =
            tsp::tsdi::processSDEvent(static_cast<int>(at % 96), std::span<const uint8_t>(data + at, take), reason);
        if (o.packet) {
            const uint8_t code = (*o.packet)[0];
            if (code < TSDI_CALLP_BUSY || code > TSDI_PAGER_TONE)
                abort();
            if (take != 4)
                abort();
        } else if (o.trace.empty() && !(take == 4 && data[at + 3] == 5)) {
            abort(); // only ringback's start and end go unreported
        }
        if (before != reason && reason != tsp::tsdi::PendingTimeout::None)
            abort();
        at += take;
    }
    return 0;
}
