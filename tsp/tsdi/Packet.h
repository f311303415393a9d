#pragma once

// tsdi_event_packet: class, total length (3-6), event code, data bytes. The one view of a packet
// as bytes, for hsk's writers and for every reader of the event pipe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tsp::tsdi {

constexpr size_t kPacketHeader = 3;
constexpr size_t kMaxPacket = 6;

class Packet {
public:
    Packet() = default;
    Packet(uint8_t klass, uint8_t code, std::initializer_list<uint8_t> data)
    {
        m_bytes[0] = klass;
        m_bytes[2] = code;
        size_t at = kPacketHeader;
        for (uint8_t byte : data) {
            if (at == kMaxPacket)
                break;
            m_bytes[at++] = byte;
        }
        m_bytes[1] = static_cast<uint8_t>(at);
    }

    // A packet read from the pipe: at least 3 bytes, its length byte 3-6 and within what was read.
    static std::optional<Packet> parse(std::span<const uint8_t> bytes)
    {
        if (bytes.size() < kPacketHeader)
            return std::nullopt;
        const uint8_t length = bytes[1];
        if (length < kPacketHeader || length > kMaxPacket || length > bytes.size())
            return std::nullopt;
        Packet packet;
        for (size_t i = 0; i < length; ++i)
            packet.m_bytes[i] = bytes[i];
        return packet;
    }

    uint8_t klass() const { return m_bytes[0]; }
    uint8_t length() const { return m_bytes[1]; }
    uint8_t code() const { return m_bytes[2]; }
    std::span<const uint8_t> data() const { return {m_bytes.data() + kPacketHeader, length() - kPacketHeader}; }
    std::span<const uint8_t> bytes() const { return {m_bytes.data(), length()}; }

private:
    std::array<uint8_t, kMaxPacket> m_bytes{0, kPacketHeader, 0, 0, 0, 0};
};

} // namespace tsp::tsdi
