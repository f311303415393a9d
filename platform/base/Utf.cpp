#include "platform/base/Utf.h"

#include <algorithm>

namespace platform::base {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kSupplementaryFirst = 0x10000;
constexpr char32_t kSurrogatePayloadMask = 0x3FF;
constexpr unsigned kSurrogateShift = 10;

constexpr char32_t kMaxOneByte = 0x7F;
constexpr char32_t kMaxTwoByte = 0x7FF;
constexpr char32_t kMaxThreeByte = 0xFFFF;
constexpr uint8_t kContinuationTag = 0x80;
constexpr uint8_t kContinuationMask = 0x3F;
constexpr unsigned kContinuationBits = 6;
constexpr uint8_t kTwoByteTag = 0xC0;
constexpr uint8_t kThreeByteTag = 0xE0;
constexpr uint8_t kFourByteTag = 0xF0;
constexpr uint8_t kContinuationLow = 0x80;
constexpr uint8_t kContinuationHigh = 0xBF;

bool isSurrogate(char32_t c) { return c >= kSurrogateFirst && c <= kSurrogateLast; }
bool isHighSurrogate(char32_t c) { return c >= kSurrogateFirst && c < kLowSurrogateFirst; }
bool isLowSurrogate(char32_t c) { return c >= kLowSurrogateFirst && c <= kSurrogateLast; }

// The shape of a well-formed sequence by its lead byte (Unicode's table of well-formed UTF-8
// byte sequences): how many bytes follow, and the narrowed range of the first of them that
// rules out overlong forms, encoded surrogates and values beyond U+10FFFF.
struct LeadShape {
    unsigned following;
    uint8_t secondLow;
    uint8_t secondHigh;
    uint8_t payloadMask;
};

bool shapeOf(uint8_t lead, LeadShape& shape)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        shape = {1, kContinuationLow, kContinuationHigh, 0x1F};
    else if (lead == 0xE0)
        shape = {2, 0xA0, kContinuationHigh, 0x0F};
    else if (lead == 0xED)
        shape = {2, kContinuationLow, 0x9F, 0x0F};
    else if (lead >= 0xE1 && lead <= 0xEF)
        shape = {2, kContinuationLow, kContinuationHigh, 0x0F};
    else if (lead == 0xF0)
        shape = {3, 0x90, kContinuationHigh, 0x07};
    else if (lead >= 0xF1 && lead <= 0xF3)
        shape = {3, kContinuationLow, kContinuationHigh, 0x07};
    else if (lead == 0xF4)
        shape = {3, kContinuationLow, 0x8F, 0x07};
    else
        return false;
    return true;
}

// Where a cut at `at` would fall inside a UTF-8 sequence, the start of that sequence.
size_t utf8Boundary(std::string_view text, size_t at)
{
    constexpr size_t kMaxFollowing = 3;
    size_t start = at;
    while (start > 0 && at - start < kMaxFollowing && (static_cast<uint8_t>(text[start]) & 0xC0) == kContinuationTag)
        --start;
    if (start == at)
        return at;
    size_t index = start;
    decodeUtf8(text, index);
    return index <= at ? at : start;
}

} // namespace

char32_t decodeUtf8(std::string_view text, size_t& index)
{
    const auto lead = static_cast<uint8_t>(text[index++]);
    if (lead <= kMaxOneByte)
        return lead;
    LeadShape shape{};
    if (!shapeOf(lead, shape))
        return kReplacementCharacter;
    char32_t value = lead & shape.payloadMask;
    for (unsigned i = 0; i < shape.following; ++i) {
        if (index >= text.size())
            return kReplacementCharacter;
        const auto next = static_cast<uint8_t>(text[index]);
        const uint8_t low = i == 0 ? shape.secondLow : kContinuationLow;
        const uint8_t high = i == 0 ? shape.secondHigh : kContinuationHigh;
        if (next < low || next > high)
            return kReplacementCharacter;
        value = (value << kContinuationBits) | (next & kContinuationMask);
        ++index;
    }
    return value;
}

char32_t decodeUtf16(std::u16string_view text, size_t& index)
{
    const char32_t unit = text[index++];
    if (!isSurrogate(unit))
        return unit;
    if (isHighSurrogate(unit) && index < text.size() && isLowSurrogate(text[index])) {
        const char32_t low = text[index++];
        return kSupplementaryFirst + (((unit & kSurrogatePayloadMask) << kSurrogateShift) |
                                      (low & kSurrogatePayloadMask));
    }
    return kReplacementCharacter;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (isSurrogate(c) || c > kMaxCodePoint)
        c = kReplacementCharacter;
    if (c <= kMaxOneByte) {
        out.push_back(static_cast<char>(c));
    } else if (c <= kMaxTwoByte) {
        out.push_back(static_cast<char>(kTwoByteTag | (c >> kContinuationBits)));
        out.push_back(static_cast<char>(kContinuationTag | (c & kContinuationMask)));
    } else if (c <= kMaxThreeByte) {
        out.push_back(static_cast<char>(kThreeByteTag | (c >> (2 * kContinuationBits))));
        out.push_back(static_cast<char>(kContinuationTag | ((c >> kContinuationBits) & kContinuationMask)));
        out.push_back(static_cast<char>(kContinuationTag | (c & kContinuationMask)));
    } else {
        out.push_back(static_cast<char>(kFourByteTag | (c >> (3 * kContinuationBits))));
        out.push_back(static_cast<char>(kContinuationTag | ((c >> (2 * kContinuationBits)) & kContinuationMask)));
        out.push_back(static_cast<char>(kContinuationTag | ((c >> kContinuationBits) & kContinuationMask)));
        out.push_back(static_cast<char>(kContinuationTag | (c & kContinuationMask)));
    }
}

void appendUtf16(std::u16string& out, char32_t c)
{
    if (isSurrogate(c) || c > kMaxCodePoint)
        c = kReplacementCharacter;
    if (c < kSupplementaryFirst) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    const char32_t offset = c - kSupplementaryFirst;
    out.push_back(static_cast<char16_t>(kSurrogateFirst + (offset >> kSurrogateShift)));
    out.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & kSurrogatePayloadMask)));
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        const auto byte = static_cast<uint8_t>(text[index]);
        if (byte <= kMaxOneByte) {
            out.push_back(byte);
            ++index;
            continue;
        }
        appendUtf16(out, decodeUtf8(text, index));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        if (text[index] <= kMaxOneByte) {
            out.push_back(static_cast<char>(text[index++]));
            continue;
        }
        appendUtf8(out, decodeUtf16(text, index));
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    size_t index = 0;
    while (index < text.size()) {
        const size_t start = index;
        if (decodeUtf8(text, index) == kReplacementCharacter) {
            // A literal U+FFFD (EF BF BD) is valid; a replacement for a broken subpart is not.
            if (index - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD")
                return false;
        }
    }
    return true;
}

size_t boundedLength(const char* text, size_t limit)
{
    if (!text)
        return 0;
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

size_t boundedLength(const char16_t* text, size_t limit)
{
    if (!text)
        return 0;
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

size_t copyTerminated(char* buffer, size_t capacity, std::string_view text)
{
    if (!buffer || capacity == 0)
        return 0;
    size_t count = std::min(text.size(), capacity - 1);
    if (count < text.size())
        count = utf8Boundary(text, count);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return count;
}

size_t copyTerminated(char16_t* buffer, size_t capacity, std::u16string_view text)
{
    if (!buffer || capacity == 0)
        return 0;
    size_t count = std::min(text.size(), capacity - 1);
    if (count > 0 && count < text.size() && isHighSurrogate(text[count - 1]) &&
        isLowSurrogate(text[count]))
        --count;
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return count;
}

} // namespace platform::base
