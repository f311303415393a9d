// Any text as a remembered value of the menu program, read where a number is wanted: the reading
// never fails, a text that is not a whole number reads 0, and the value forms stay consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "samples/tablon/Values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int64_t value = tablon::readNumber(text);
    if (!tablon::isWholeNumber(text) && value != 0)
        std::abort();
    const int16_t narrow = tablon::readInt16(text);
    if (narrow != static_cast<int16_t>(value))
        std::abort();
    if (tablon::padded(value).empty() || tablon::StripNulls(text).find('\0') != std::string::npos)
        std::abort();
    if (tablon::trimBlanks(text).size() > text.size())
        std::abort();
    return 0;
}
