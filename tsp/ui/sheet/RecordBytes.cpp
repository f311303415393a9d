#include "tsp/ui/sheet/RecordBytes.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"
#include "platform/base/Utf.h"
#include "tsp/provider/config/DevConfig.h"

namespace tsp::ui::record {

using namespace provider::devconfig;

uint32_t word(std::span<const uint8_t> bytes, size_t offset)
{
    if (!platform::base::rangeFits(offset, 4, bytes.size()))
        return 0;
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

std::u16string text(std::span<const uint8_t> bytes, size_t offset, size_t chars)
{
    std::u16string out;
    if (!platform::base::rangeFits(offset, 2 * chars, bytes.size()))
        return out;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(bytes[offset + 2 * i] | bytes[offset + 2 * i + 1] << 8);
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

void setText(std::span<uint8_t> bytes, size_t offset, size_t fieldChars, size_t writeChars, std::u16string_view text)
{
    if (!platform::base::rangeFits(offset, 2 * fieldChars, bytes.size()))
        return;
    std::memset(bytes.data() + offset, 0, 2 * fieldChars);
    const size_t n = std::min({text.size(), writeChars, fieldChars - 1});
    for (size_t i = 0; i < n; ++i) {
        bytes[offset + 2 * i] = static_cast<uint8_t>(text[i]);
        bytes[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

std::vector<size_t> callAppearances(std::span<const uint8_t> bytes)
{
    std::vector<size_t> found;
    const uint64_t count = word(bytes, kButtonCount);
    const uint64_t first = word(bytes, kButtonOffset);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = first + i * kButtonEntrySize;
        if (at + kButtonEntrySize > bytes.size())
            break;
        if (word(bytes, static_cast<size_t>(at) + 8) == kCallAppearance)
            found.push_back(static_cast<size_t>(at));
    }
    return found;
}

std::string utf8(std::u16string_view text) { return platform::base::utf16ToUtf8(text); }
std::u16string utf16(std::string_view text) { return platform::base::utf8ToUtf16(text); }

} // namespace tsp::ui::record
