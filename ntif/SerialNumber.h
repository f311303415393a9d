#pragma once

// The board's serial number and its text. The 32-bit serial holds a first letter in bits 25-29,
// a second letter in bits 20-24 and a number in bits 0-19; the text is the two letters ('A' for
// 1 to 'Z' for 26, '0' for none) followed by the number in at least six digits. The number has
// 20 bits, so from 1,000,000 on the text is nine characters: a text is therefore read by its
// structure (two letters, then every digit that follows), never by its last eight characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ntif {

constexpr unsigned kFirstLetterShift = 25;
constexpr unsigned kSecondLetterShift = 20;
constexpr uint32_t kLetterMask = 0x1F;
constexpr uint32_t kSerialNumberMask = 0xFFFFF;
constexpr uint32_t kLastLetterValue = 26;
constexpr char kLetterBase = 0x40;   // 'A' - 1
constexpr char kNoLetter = '0';
constexpr size_t kLetterCount = 2;
constexpr size_t kMinSerialDigits = 6;
// Seven digits hold every 20-bit number.
constexpr size_t kMaxSerialDigits = 7;

// The text of a serial number. Letter values above 26 have no letter of their own: they give
// the character the value makes (0x40 + value), which parseSerialText() refuses.
std::string serialText(uint32_t serial);

// The serial number of a text: two characters each '0' or 'A'-'Z', then six or seven decimal
// digits whose value fits 20 bits, and nothing else; seven digits only from 1,000,000 on (the
// text must be the serial's own text, serialText() of the result).
std::optional<uint32_t> parseSerialText(std::string_view text);

// Board keys are named "Board 0" followed by the serial text.
constexpr std::string_view kBoardKeyPrefix = "Board 0";
std::string boardKeyName(uint32_t serial);
// The serial of a board key's name; none for any other subkey.
std::optional<uint32_t> parseBoardKeyName(std::string_view name);

} // namespace ntif
