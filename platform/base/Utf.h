#pragma once

// Text is UTF-8 inside; the wide texts of the telephony interfaces and of the wide exports are
// UTF-16. Conversions never fail: an invalid sequence becomes U+FFFD, one replacement for each
// maximal ill-formed subpart as Unicode recommends, so a broken text stays readable and the
// valid text around it survives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

QLPC_EXPORT std::u16string utf8ToUtf16(std::string_view text);
QLPC_EXPORT std::string utf16ToUtf8(std::u16string_view text);

// Appends one code point (U+FFFD for a surrogate or a value beyond U+10FFFF).
QLPC_EXPORT void appendUtf8(std::string& out, char32_t codePoint);
QLPC_EXPORT void appendUtf16(std::u16string& out, char32_t codePoint);

// Decodes the code point at `index` and moves `index` past it; U+FFFD for an ill-formed
// subpart, of which it consumes the maximal part. `index` must be below text.size().
QLPC_EXPORT char32_t decodeUtf8(std::string_view text, size_t& index);
QLPC_EXPORT char32_t decodeUtf16(std::u16string_view text, size_t& index);

QLPC_EXPORT bool isValidUtf8(std::string_view text);

// Length of a zero-terminated text in a fixed-size buffer, never looking past `limit` units.
QLPC_EXPORT size_t boundedLength(const char* text, size_t limit);
QLPC_EXPORT size_t boundedLength(const char16_t* text, size_t limit);

// The text of a fixed-size buffer: up to its first zero or `limit` units.
inline std::string_view boundedText(const char* text, size_t limit)
{
    return text ? std::string_view(text, boundedLength(text, limit)) : std::string_view();
}
inline std::u16string_view boundedText(const char16_t* text, size_t limit)
{
    return text ? std::u16string_view(text, boundedLength(text, limit)) : std::u16string_view();
}

// Copies `text` into a buffer of `capacity` units, cut so that a terminating zero always fits
// (as lstrcpyn does); returns the units copied, the zero not counted. A UTF-16 text is never cut
// between the two halves of a surrogate pair, nor a UTF-8 text inside a sequence. Nothing is
// written to a buffer of capacity 0.
QLPC_EXPORT size_t copyTerminated(char* buffer, size_t capacity, std::string_view text);
QLPC_EXPORT size_t copyTerminated(char16_t* buffer, size_t capacity, std::u16string_view text);

} // namespace platform::base
