#include "samples/ondara/RawDisplay.h"

#include <cstring>

namespace ondara {

std::string rawDisplayText(const QL_DISPLAY& display)
{
    std::string text;
    for (const auto& row : display.row) {
        const void* zero = std::memchr(row, 0, sizeof row);
        const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - row) : sizeof row;
        text.append(row, length);
    }
    return text;
}

} // namespace ondara
