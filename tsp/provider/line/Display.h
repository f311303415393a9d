#pragma once

// The set's display as the provider reads it: hsk's display buffer (a 2-byte header, then the
// 8-bit text) becomes one wide text of the display's rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tapi/Types.h"

namespace tsp::provider {

namespace display {
// hsk's display buffer: 200 bytes, the text after a 2-byte header.
constexpr size_t kBufferSize = 200;
constexpr size_t kHeaderSize = 2;
constexpr size_t kMaxText = kBufferSize - kHeaderSize;
} // namespace display

// The text of a display buffer of `size` bytes: the bytes after the header up to the first NUL,
// never past the buffer (a buffer without a NUL gives its 198 text bytes).
std::string DisplayBufferText(const char* buffer, size_t size);

// The display's rows joined into one text: with L the text's length and stride = L / rows, row r
// is the `columns` characters from position r x stride, cut at the text's end. Empty for a
// display size of 0. Each byte becomes one character.
std::u16string DisplayRowsText(std::string_view text, DWORD rows, DWORD columns);

} // namespace tsp::provider
