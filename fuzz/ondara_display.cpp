// Any 84 bytes as a display record: the raw display text is at most 80 characters, made only of
// the rows' bytes before their first zero (an exact copy of the record, so nothing past it is read).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "samples/ondara/RawDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size != sizeof(QL_DISPLAY))
        return 0;
    // Its own allocation of exactly the record's size, so ASan sees any read past it.
    auto record = std::make_unique<QL_DISPLAY>();
    std::memcpy(record.get(), data, sizeof(QL_DISPLAY));
    const std::string text = ondara::rawDisplayText(*record);
    if (text.size() > 2 * QL_DISPLAY_COLUMNS)
        std::abort();
    if (text.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
