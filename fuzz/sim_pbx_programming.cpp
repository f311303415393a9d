// The PBX's station programming, as the simulator file carries it: any text either parses into a
// programming that formats back to text parsing to the same programming, or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/pbx/Programming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sim::pbx;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ProgrammingError error;
    auto parsed = parseProgramming(text, &error);
    if (!parsed)
        return 0;
    auto again = parseProgramming(formatProgramming(*parsed));
    if (!again || !(*again == *parsed))
        std::abort();
    return 0;
}
