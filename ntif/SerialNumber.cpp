/*
 * Converts a packed 32-bit serial to its text and back, and wraps that text into the name of a
 * board's configuration key. Formatting accepts every value, while parsing returns nothing unless
 * the whole text fits, so that a parsed serial formats to the same text again. The functions share
 * no state.
 */
#include "ntif/SerialNumber.h"

#include "platform/base/Format.h"

namespace ntif {

namespace {

char letterOf(uint32_t value)
{
    return value == 0 ? kNoLetter : static_cast<char>(kLetterBase + value);
}

std::optional<uint32_t> valueOfLetter(char letter)
{
    if (letter == kNoLetter)
        return 0u;
    if (letter >= 'A' && letter <= 'Z')
        return static_cast<uint32_t>(letter - kLetterBase);
    return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

// For example 0x02312345 holds the letter values 1 and 3 and the number 0x12345 (74565), which
// gives "AC074565".
std::string serialText(uint32_t serial)
{
    std::string text;
    text += letterOf((serial >> kFirstLetterShift) & kLetterMask);
    text += letterOf((serial >> kSecondLetterShift) & kLetterMask);
    text += platform::base::formatText("%06ld", serial & kSerialNumberMask);
    return text;
}

std::optional<uint32_t> parseSerialText(std::string_view text)
{
    // This length check comes first because the code below reads text[0] and text[1]
    // unconditionally. It also keeps the number below 10,000,000, so the uint32_t sum cannot
    // overflow.
    if (text.size() < kLetterCount + kMinSerialDigits || text.size() > kLetterCount + kMaxSerialDigits)
        return std::nullopt;
    const auto first = valueOfLetter(text[0]);
    const auto second = valueOfLetter(text[1]);
    if (!first || !second)
        return std::nullopt;
    uint32_t number = 0;
    for (char digit : text.substr(kLetterCount)) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + static_cast<uint32_t>(digit - '0');
    }
    if (number > kSerialNumberMask)
        return std::nullopt;
    // Only the number's own text: "AC0074565" would name the board of "AC074565", whose key
    // (named by the canonical text) it then could not open.
    const size_t digits = text.size() - kLetterCount;
    if (digits > kMinSerialDigits && text[kLetterCount] == '0')
        return std::nullopt;
    return (*first << kFirstLetterShift) | (*second << kSecondLetterShift) | number;
}

std::string boardKeyName(uint32_t serial)
{
    return platform::base::formatText("%s 0%s", "Board", serialText(serial));
}

// Only the prefix ignores case: "board 0AC074565" is read, "Board 0ac074565" is refused by
// valueOfLetter().
std::optional<uint32_t> parseBoardKeyName(std::string_view name)
{
    if (name.size() < kBoardKeyPrefix.size() || !equalsIgnoringCase(name.substr(0, kBoardKeyPrefix.size()), kBoardKeyPrefix))
        return std::nullopt;
    return parseSerialText(name.substr(kBoardKeyPrefix.size()));
}

} // namespace ntif
