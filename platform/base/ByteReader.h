#pragma once

// Reading the records that cross a process, the board or a file: little-endian fixed-width
// values and fixed-size zero-padded texts out of a byte span.
//
// The reader never reads outside its span. A read that does not fit marks the reader failed,
// yields zeros (or an empty text) and leaves the position at the end, so a parser can read a
// whole record and test ok() once instead of after every field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/base/Export.h"

namespace platform::base {

// Whether [offset, offset + length) lies within a buffer of `size` bytes, in arithmetic that
// cannot overflow whatever the three values are.
constexpr bool rangeFits(size_t offset, size_t length, size_t size)
{
    return offset <= size && length <= size - offset;
}

class QLPC_EXPORT ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    ByteReader(const void* data, size_t size)
        : m_bytes(static_cast<const uint8_t*>(data), data ? size : 0)
    {
    }

    bool ok() const { return !m_failed; }
    bool failed() const { return m_failed; }
    size_t position() const { return m_position; }
    size_t size() const { return m_bytes.size(); }
    size_t remaining() const { return m_bytes.size() - m_position; }
    bool atEnd() const { return m_position == m_bytes.size(); }

    uint8_t u8() { return static_cast<uint8_t>(readLittleEndian(sizeof(uint8_t))); }
    uint16_t u16() { return static_cast<uint16_t>(readLittleEndian(sizeof(uint16_t))); }
    uint32_t u32() { return static_cast<uint32_t>(readLittleEndian(sizeof(uint32_t))); }
    uint64_t u64() { return readLittleEndian(sizeof(uint64_t)); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }

    // The next `count` bytes, in place (valid as long as the underlying buffer). Empty when
    // they do not fit.
    std::span<const uint8_t> bytes(size_t count);

    // Copies the next `count` bytes to `out`; zero-fills `out` when they do not fit.
    bool readInto(void* out, size_t count);

    // A fixed-size field of `fieldSize` bytes holding a narrow text padded with zeros; the text
    // ends at the first zero or at the end of the field if it has none.
    std::string text(size_t fieldSize);

    // A fixed-size field of `fieldChars` UTF-16 code units (little-endian), padded with zeros.
    std::u16string wideText(size_t fieldChars);

    // Moves past `count` bytes.
    bool skip(size_t count);

    // Moves to an absolute position within the span (the end included).
    bool seek(size_t position);

    // A reader over [offset, offset + length) of this reader's span, independent of its
    // position; a failed reader over nothing when the range does not fit.
    ByteReader sub(size_t offset, size_t length) const;

    // Marks the reader failed, for a parser that finds a field value it cannot accept.
    void markFailed() { m_failed = true; }

private:
    // Takes `count` bytes from the position; null (and the reader failed) when they do not fit.
    const uint8_t* take(size_t count)
    {
        if (m_failed || count > remaining()) {
            m_failed = true;
            m_position = m_bytes.size();
            return nullptr;
        }
        const uint8_t* at = m_bytes.data() + m_position;
        m_position += count;
        return at;
    }

    uint64_t readLittleEndian(size_t width)
    {
        const uint8_t* at = take(width);
        if (!at)
            return 0;
        uint64_t value = 0;
        for (size_t i = width; i > 0; --i)
            value = (value << 8) | at[i - 1];
        return value;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
};

} // namespace platform::base
