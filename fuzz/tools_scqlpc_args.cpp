// scqlpc's command line (arguments split at zero bytes and line breaks): whatever it accepts
// fits the bus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/busslots/SlotArguments.h"

// Traps when an accepted request runs past the last slot or has a speed above 1, and when a
// refusal carries no message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0' || input[i] == '\n') {
            args.emplace_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    const auto parsed = tools::busslots::parseSlotArguments(args);
    if (parsed.request) {
        const auto& r = *parsed.request;
        // Speed 0 gives one step of slots, speed 1 two. The sum is taken in 64 bits, so a huge
        // firstSlot cannot wrap round to a small end; an end equal to the slot count still fits.
        const int64_t slots = tools::busslots::kSlotsPerSpeedStep * (int64_t{r.busSpeed} + 1);
        if (r.busSpeed > 1 || int64_t{r.firstSlot} + r.slotCount > slots)
            __builtin_trap();
    } else if (parsed.message.empty()) {
        __builtin_trap();
    }
    return 0;
}
