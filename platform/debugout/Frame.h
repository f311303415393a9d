#pragma once

// One message of the debug-output channel as it travels in a datagram. The layout is the one the
// trace tools know from the shared debug buffer: the writer's process id in bytes 0-3, then the
// text, then its zero; the whole message fits the 4096 bytes of that buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"

namespace platform::debugout {

constexpr size_t kFrameHeaderSize = sizeof(uint32_t);
constexpr size_t kFrameTerminatorSize = 1;
constexpr size_t kMaxFrameSize = 4096;
// The longest text one message carries; a longer write becomes several messages.
constexpr size_t kMaxTextBytes = kMaxFrameSize - kFrameHeaderSize - kFrameTerminatorSize;

struct DecodedFrame {
    uint32_t pid = 0;
    std::string_view text; // points into the decoded bytes
};

// The bytes of one message; empty when `text` is longer than kMaxTextBytes or holds a zero.
QLPC_EXPORT std::vector<uint8_t> encodeFrame(uint32_t pid, std::string_view text);

// Nothing when the bytes are not one whole message: too short or too long, or not ending with
// the text's zero. The text ends at its first zero, as a reader of the shared buffer saw it.
QLPC_EXPORT std::optional<DecodedFrame> decodeFrame(std::span<const uint8_t> bytes);

} // namespace platform::debugout
