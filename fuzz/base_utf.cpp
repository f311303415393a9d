// UTF-8/UTF-16 conversion of arbitrary bytes: replacement of every ill-formed part, and the round
// trip of what came out (which is always well formed).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::base;
    const std::string_view narrow(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = utf8ToUtf16(narrow);
    const std::string back = utf16ToUtf8(wide);
    if (!isValidUtf8(back) || utf8ToUtf16(back) != wide)
        std::abort();
    if (isValidUtf8(narrow) && back != narrow)
        std::abort();

    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::string fromUnits = utf16ToUtf8(units);
    if (!isValidUtf8(fromUnits))
        std::abort();

    char buffer[7];
    const size_t copied = copyTerminated(buffer, sizeof buffer, back);
    if (copied >= sizeof buffer || !isValidUtf8(std::string_view(buffer, copied)))
        std::abort();
    return 0;
}
