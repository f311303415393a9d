/*
 * Converts and tests text one character at a time and compares 32-bit tick counts; nothing here
 * keeps state.
 */
#include "tsp/provider/framework/Helpers.h"

namespace tsp::provider {

bool IsDialableString(std::u16string_view text)
{
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'#' || c == u'*'))
            return false;
    }
    return true;
}

size_t WideToNarrow(char* out, size_t capacity, std::u16string_view text)
{
    if (!out || capacity == 0)
        return 0;
    size_t n = 0;
    // The + 1 keeps room for the terminator: capacity 4 turns "12345" into "123".
    for (; n < text.size() && n + 1 < capacity; ++n)
        out[n] = static_cast<char>(text[n] & 0xFF);
    out[n] = '\0';
    return n;
}

std::string WideToNarrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

std::u16string NarrowToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // The unsigned step prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : text)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

bool TickElapsed(uint32_t start, uint32_t timeout, uint32_t now)
{
    // The sum may wrap. Start 0xFFFFFFF0 with timeout 0x20 ends at 0x10, so at 0x08 the time is
    // still running and at 0x10 it has elapsed.
    const uint32_t end = start + timeout;
    if (now >= start)
        return end >= start && now >= end;
    // The counter has wrapped; an end that did not wrap is therefore already past.
    return end >= start || now >= end;
}

} // namespace tsp::provider
