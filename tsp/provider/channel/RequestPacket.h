#pragma once

// A channel request packet: 35 bytes, byte 0 the type, byte 1 the length counting bytes 0 and 1,
// then the data, numbers 4 bytes most significant first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsp::provider {

class RequestPacket {
public:
    static constexpr size_t kSize = 35;
    static constexpr size_t kHeader = 2;

    RequestPacket() = default;
    explicit RequestPacket(uint8_t type) { m_bytes[0] = type; }

    uint8_t type() const { return m_bytes[0]; }
    uint8_t length() const { return m_bytes[1]; }
    const std::array<uint8_t, kSize>& bytes() const { return m_bytes; }

    // Appends; false (and nothing changed) when the packet has no room.
    bool putNumber(uint32_t value);
    bool putByte(uint8_t value);
    // The text and its terminator.
    bool putText(std::string_view text);

    // Reading from the data: the n-th number at a byte position, the text from a position.
    std::optional<uint32_t> numberAt(size_t position) const;
    std::string textAt(size_t position) const;

private:
    std::array<uint8_t, kSize> m_bytes{0, kHeader};
};

} // namespace tsp::provider
