#pragma once

// Bounded access to a record's bytes as read from the registry (checked for its size only):
// words, texts and the call-appearance button entries, never outside the bytes held.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tsp::ui::record {

uint32_t word(std::span<const uint8_t> bytes, size_t offset);
// Up to the first NUL or `chars` characters.
std::u16string text(std::span<const uint8_t> bytes, size_t offset, size_t chars);
// At most writeChars characters, zero-filled to the field's width.
void setText(std::span<uint8_t> bytes, size_t offset, size_t fieldChars, size_t writeChars, std::u16string_view text);

// The offsets of the button entries whose key type is a call appearance (30), in record order;
// entries outside the bytes held are not listed.
std::vector<size_t> callAppearances(std::span<const uint8_t> bytes);

inline constexpr uint32_t kCallAppearance = 30;

std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view text);

} // namespace tsp::ui::record
