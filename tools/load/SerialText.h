#pragma once

// The serial number of a board's serial text, as KWX_SerialNumberToString writes it: two letter
// characters ('A' to 'Z', or '0' for none), then the number in six digits, or seven from
// 1,000,000 on. The text is read by that structure; anything else names no board.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tools::load {

std::optional<uint32_t> parseSerialText(std::string_view text);

} // namespace tools::load
