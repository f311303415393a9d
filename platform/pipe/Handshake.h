#pragma once

// The one frame the pipe layer adds of its own: the server's answer to a client that has just
// connected. A pipe has one instance; the server accepts every connection at once and tells the
// client whether it got that instance or found it taken (the client's "busy"). After an accepted
// answer every message on the socket is the users' own.

#include <array>
#include <cstdint>
#include <span>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::pipe {

enum class HandshakeAnswer : uint8_t {
    Accepted = 1,
    Busy = 2,
};

constexpr uint8_t kHandshakeMagic = 0x51;
constexpr uint8_t kHandshakeVersion = 1;
constexpr size_t kHandshakeSize = 3; // magic, version, answer

QLPC_EXPORT std::array<uint8_t, kHandshakeSize> encodeHandshake(HandshakeAnswer answer);
// BadPipe for anything but a well-formed answer of this version.
QLPC_EXPORT base::Result<HandshakeAnswer> parseHandshake(std::span<const uint8_t> frame);

} // namespace platform::pipe
