/*
 * Builds and reads the packet in place, with the length byte doubling as the write position: an
 * append stores there and then advances it.
 */
#include "tsp/provider/channel/RequestPacket.h"

namespace tsp::provider {

bool RequestPacket::putByte(uint8_t value)
{
    if (m_bytes[1] >= kSize)
        return false;
    m_bytes[m_bytes[1]] = value;
    ++m_bytes[1];
    return true;
}

bool RequestPacket::putNumber(uint32_t value)
{
    if (size_t{m_bytes[1]} + 4 > kSize)
        return false;
    for (int shift = 24; shift >= 0; shift -= 8)
        (void)putByte(static_cast<uint8_t>(value >> shift));
    return true;
}

bool RequestPacket::putText(std::string_view text)
{
    // The extra 1 is the terminator: an empty packet has 35 - 2 = 33 bytes left, so 32 characters
    // fit and 33 are refused whole.
    if (size_t{m_bytes[1]} + text.size() + 1 > kSize)
        return false;
    for (char c : text)
        (void)putByte(static_cast<uint8_t>(c));
    (void)putByte(0);
    return true;
}

std::optional<uint32_t> RequestPacket::numberAt(size_t position) const
{
    // Positions count from the packet's start, so the data begins at 2; bytes 0, 0, 1, 4 there
    // give 260.
    if (position + 4 > m_bytes[1])
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | m_bytes[position + i];
    return value;
}

std::string RequestPacket::textAt(size_t position) const
{
    std::string text;
    for (size_t i = position; i < m_bytes[1] && m_bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(m_bytes[i]));
    return text;
}

} // namespace tsp::provider
