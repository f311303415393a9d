/*
 * Packs a serial text into one number: the first letter from bit 25 up, the second from bit 20,
 * the digits in the low 20 bits. Text of another form gives nullopt.
 */
#include "tools/load/SerialText.h"

namespace tools::load {

namespace {

constexpr unsigned kFirstLetterShift = 25;
constexpr unsigned kSecondLetterShift = 20;
constexpr uint32_t kNumberMask = 0xFFFFF;
constexpr size_t kLetters = 2;
constexpr size_t kMinDigits = 6;
constexpr size_t kMaxDigits = 7;
constexpr char kNoLetter = '0';
constexpr uint32_t kDecimalBase = 10;

std::optional<uint32_t> letterValue(char c)
{
    if (c == kNoLetter)
        return 0u;
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint32_t>(c - 'A' + 1);
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> parseSerialText(std::string_view text)
{
    // Checked first because the indexing below needs two characters, and because seven digits at
    // most keep `number` from overflowing.
    if (text.size() < kLetters + kMinDigits || text.size() > kLetters + kMaxDigits)
        return std::nullopt;
    const auto first = letterValue(text[0]);
    const auto second = letterValue(text[1]);
    if (!first || !second)
        return std::nullopt;
    uint32_t number = 0;
    for (char c : text.substr(kLetters)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * kDecimalBase + static_cast<uint32_t>(c - '0');
    }
    // 1048576 is bit 20 itself, which would turn the second letter B (2) into C (3).
    if (number > kNumberMask)
        return std::nullopt;
    return (*first << kFirstLetterShift) | (*second << kSecondLetterShift) | number;
}

} // namespace tools::load
