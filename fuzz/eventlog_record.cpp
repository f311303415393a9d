// An entry's stored strings come back from a file any administrator can damage: decoding them and
// rendering a description with them must hold against any bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/eventlog/MessageFormat.h"
#include "platform/eventlog/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::eventlog;
    auto strings = decodeStrings(std::span<const uint8_t>(data, size));
    if (!strings)
        return 0;
    // A decoded list encodes back to the very same bytes.
    auto again = encodeStrings(strings.value());
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        __builtin_trap();
    (void)formatMessage("%1 %2 %3%n%10!s! %%", strings.value());
    (void)missingDescription(1, "fuzz", strings.value());
    for (const auto& s : strings.value())
        (void)formatMessage(s, strings.value());
    return 0;
}
