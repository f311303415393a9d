/*
 * Reads advance through take(), which either returns a pointer into the span and moves the
 * position past the bytes, or marks the reader failed. Failure is sticky: take() and seek() refuse
 * from then on. Only sub() starts afresh, because it checks its range against the whole span and
 * ignores position and failure alike.
 */
#include "platform/base/ByteReader.h"

namespace platform::base {

std::span<const uint8_t> ByteReader::bytes(size_t count)
{
    const uint8_t* at = take(count);
    if (!at)
        return {};
    return {at, count};
}

bool ByteReader::readInto(void* out, size_t count)
{
    const uint8_t* at = take(count);
    if (!at) {
        if (count > 0)
            std::memset(out, 0, count);
        return false;
    }
    if (count > 0)
        std::memcpy(out, at, count);
    return true;
}

std::string ByteReader::text(size_t fieldSize)
{
    const uint8_t* at = take(fieldSize);
    if (!at)
        return {};
    const void* zero = std::memchr(at, 0, fieldSize);
    const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - at) : fieldSize;
    return std::string(reinterpret_cast<const char*>(at), length);
}

std::u16string ByteReader::wideText(size_t fieldChars)
{
    // Dividing the bytes left, rather than doubling fieldChars, cannot overflow. With 5 bytes
    // left, 5 / 2 = 2, so 3 units are refused.
    if (fieldChars > remaining() / sizeof(char16_t)) {
        m_failed = true;
        m_position = m_bytes.size();
        return {};
    }
    const uint8_t* at = take(fieldChars * sizeof(char16_t));
    if (!at)
        return {};
    std::u16string out;
    for (size_t i = 0; i < fieldChars; ++i) {
        const auto unit = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
        // take() has already passed the whole field, so stopping early still leaves the position
        // at the next field.
        if (unit == 0)
            break;
        out.push_back(unit);
    }
    return out;
}

bool ByteReader::skip(size_t count)
{
    return take(count) != nullptr;
}

bool ByteReader::seek(size_t position)
{
    if (m_failed || position > m_bytes.size()) {
        m_failed = true;
        m_position = m_bytes.size();
        return false;
    }
    m_position = position;
    return true;
}

ByteReader ByteReader::sub(size_t offset, size_t length) const
{
    if (!rangeFits(offset, length, m_bytes.size())) {
        ByteReader none;
        none.m_failed = true;
        return none;
    }
    return ByteReader(m_bytes.subspan(offset, length));
}

} // namespace platform::base
