/*
 * Builds a record by appending to the end of one byte vector; appends return the writer so that
 * calls can be chained. Patches overwrite in place and never lengthen the record, so a placeholder
 * must be appended first and its offset noted from size().
 */
#include "platform/base/ByteWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"

namespace platform::base {

namespace {

// For a length of 8 in a field of 8, Always keeps 7 and IfRoom keeps 8. An empty field is handled
// first because field - 1 would wrap to the largest size_t.
size_t keptLength(size_t length, size_t field, TextTermination termination)
{
    if (field == 0)
        return 0;
    const size_t room = termination == TextTermination::Always ? field - 1 : field;
    return std::min(length, room);
}

} // namespace

ByteWriter& ByteWriter::bytes(std::span<const uint8_t> data)
{
    // The data must not view this writer's own vector, as insert() forbids a range from the
    // container itself.
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::bytes(const void* data, size_t size)
{
    if (data && size > 0)
        return bytes(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
    return *this;
}

ByteWriter& ByteWriter::zeros(size_t count)
{
    m_bytes.resize(m_bytes.size() + count, 0);
    return *this;
}

ByteWriter& ByteWriter::alignTo(size_t boundary)
{
    if (boundary > 1) {
        // With 13 bytes and a boundary of 8, 5 are over, so 3 zeros bring the size to 16.
        const size_t over = m_bytes.size() % boundary;
        if (over != 0)
            zeros(boundary - over);
    }
    return *this;
}

ByteWriter& ByteWriter::text(std::string_view value, size_t fieldSize, TextTermination termination)
{
    const size_t kept = keptLength(value.size(), fieldSize, termination);
    bytes(value.data(), kept);
    return zeros(fieldSize - kept);
}

ByteWriter& ByteWriter::wideText(std::u16string_view value, size_t fieldChars,
                                 TextTermination termination)
{
    const size_t kept = keptLength(value.size(), fieldChars, termination);
    for (size_t i = 0; i < kept; ++i)
        u16(static_cast<uint16_t>(value[i]));
    for (size_t i = kept; i < fieldChars; ++i)
        u16(0);
    return *this;
}

bool ByteWriter::patchBytes(size_t offset, std::span<const uint8_t> data)
{
    if (!rangeFits(offset, data.size(), m_bytes.size()))
        return false;
    if (!data.empty())
        std::memcpy(m_bytes.data() + offset, data.data(), data.size());
    return true;
}

bool ByteWriter::patchLittleEndian(size_t offset, uint64_t value, size_t width)
{
    if (!rangeFits(offset, width, m_bytes.size()))
        return false;
    // Lowest byte first: 0x1234 with a width of 2 stores 0x34, then 0x12.
    for (size_t i = 0; i < width; ++i)
        m_bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

} // namespace platform::base
