#include "tsp/provider/line/Display.h"

#include <algorithm>

#include "tsp/provider/framework/Helpers.h"

namespace tsp::provider {

std::string DisplayBufferText(const char* buffer, size_t size)
{
    std::string text;
    if (!buffer)
        return text;
    const size_t end = std::min(size, display::kBufferSize);
    for (size_t i = display::kHeaderSize; i < end && buffer[i] != '\0'; ++i)
        text.push_back(buffer[i]);
    return text;
}

std::u16string DisplayRowsText(std::string_view text, DWORD rows, DWORD columns)
{
    std::u16string out;
    if (rows == 0 || columns == 0)
        return out;
    // No row can start past the display buffer, so a geometry with more rows than the buffer has
    // bytes says nothing more about the text.
    const size_t length = std::min(text.size(), display::kBufferSize);
    const size_t usedRows = std::min<size_t>(rows, display::kBufferSize);
    const size_t stride = length / rows;
    for (size_t r = 0; r < usedRows; ++r) {
        const size_t start = r * stride;
        if (start >= length)
            break;
        const size_t count = std::min<size_t>(columns, length - start);
        out += NarrowToWide(text.substr(start, count));
    }
    return out;
}

} // namespace tsp::provider
