#pragma once

// Reading the variable parts of the records the provider fills: every Size/Offset pair is
// checked against the record's used size and the bytes there before anything is read, so a
// pair pointing outside gives no text (or no device) instead of a read past the buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brovic {

// The longest line name kept, in bytes (cut at a UTF-8 character boundary).
inline constexpr std::size_t kMaxLineName = 127;

// The line name of LINEDEVCAPS bytes; empty when the pair is outside or the name is empty.
std::string lineNameOf(const uint8_t* record, std::size_t bytes);
// The other party's number of LINECALLINFO bytes: the called id for an outbound call, else the
// caller id; empty when its size is 0 or the pair is outside.
std::string callNumberOf(const uint8_t* record, std::size_t bytes);
// The device number of a "wave/out" VARSTRING: binary format and at least 4 bytes inside.
std::optional<uint32_t> waveOutOf(const uint8_t* record, std::size_t bytes);

// The text of a pair: up to its first zero or its size, or none when the pair lies outside
// min(used size, bytes).
std::optional<std::string> pairText(const uint8_t* record, std::size_t bytes, std::size_t sizeField,
                                    std::size_t offsetField);
// A text cut to at most `limit` bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string text, std::size_t limit);

} // namespace brovic
