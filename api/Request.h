#pragma once

// A command's request buffer: the bytes its layout lists, zeros elsewhere, in a buffer of the
// size the command is sent with (the answer comes back into the same buffer).

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/base/ByteWriter.h"

namespace api {

template<size_t N>
class Request {
public:
    Request() = default;
    // The fields as `writer` laid them out from offset 0; what does not fit the buffer is dropped.
    explicit Request(const platform::base::ByteWriter& writer)
    {
        std::memcpy(m_bytes.data(), writer.bytes().data(), std::min(N, writer.size()));
    }

    std::span<uint8_t> span() { return m_bytes; }
    std::span<const uint8_t> answer() const { return m_bytes; }
    uint8_t* data() { return m_bytes.data(); }

private:
    std::array<uint8_t, N> m_bytes{};
};

} // namespace api
