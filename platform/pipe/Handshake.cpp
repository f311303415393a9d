/*
 * Packs the server's answer into a fixed three-byte frame and checks such a frame on the way in.
 * Both directions use the same byte offsets, so they agree on the layout.
 */
#include "platform/pipe/Handshake.h"

namespace platform::pipe {

namespace {
constexpr size_t kMagicAt = 0;
constexpr size_t kVersionAt = 1;
constexpr size_t kAnswerAt = 2;
} // namespace

std::array<uint8_t, kHandshakeSize> encodeHandshake(HandshakeAnswer answer)
{
    std::array<uint8_t, kHandshakeSize> frame{};
    frame[kMagicAt] = kHandshakeMagic;
    frame[kVersionAt] = kHandshakeVersion;
    frame[kAnswerAt] = static_cast<uint8_t>(answer);
    return frame;
}

base::Result<HandshakeAnswer> parseHandshake(std::span<const uint8_t> frame)
{
    if (frame.size() != kHandshakeSize || frame[kMagicAt] != kHandshakeMagic
        || frame[kVersionAt] != kHandshakeVersion)
        return base::fail(base::ErrorCode::BadPipe);
    // The cast can give a value that no enumerator has: an answer byte of 3 matches no case,
    // leaves the switch and ends as BadPipe.
    switch (static_cast<HandshakeAnswer>(frame[kAnswerAt])) {
    case HandshakeAnswer::Accepted: return HandshakeAnswer::Accepted;
    case HandshakeAnswer::Busy: return HandshakeAnswer::Busy;
    }
    return base::fail(base::ErrorCode::BadPipe);
}

} // namespace platform::pipe
