#pragma once

// Writing the records that cross a process, the board or a file: little-endian fixed-width
// values, raw bytes and fixed-size zero-padded texts appended to a byte vector, with patching of
// a value already written (a length or a checksum known only at the end of the record).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Export.h"

namespace platform::base {

// How a text longer than its fixed-size field is cut.
enum class TextTermination {
    Always, // the field always ends with a zero: at most fieldSize - 1 characters are kept
    IfRoom, // a text that exactly fills the field is kept without its zero
};

class QLPC_EXPORT ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(size_t reserve) { m_bytes.reserve(reserve); }

    size_t size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& bytes() const& { return m_bytes; }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

    ByteWriter& u8(uint8_t value) { return appendLittleEndian(value, sizeof(uint8_t)); }
    ByteWriter& u16(uint16_t value) { return appendLittleEndian(value, sizeof(uint16_t)); }
    ByteWriter& u32(uint32_t value) { return appendLittleEndian(value, sizeof(uint32_t)); }
    ByteWriter& u64(uint64_t value) { return appendLittleEndian(value, sizeof(uint64_t)); }
    ByteWriter& i8(int8_t value) { return u8(static_cast<uint8_t>(value)); }
    ByteWriter& i16(int16_t value) { return u16(static_cast<uint16_t>(value)); }
    ByteWriter& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ByteWriter& i64(int64_t value) { return u64(static_cast<uint64_t>(value)); }

    ByteWriter& bytes(std::span<const uint8_t> data);
    ByteWriter& bytes(const void* data, size_t size);
    ByteWriter& zeros(size_t count);

    // Pads with zeros up to the next multiple of `boundary` (a boundary of 0 or 1 adds nothing).
    ByteWriter& alignTo(size_t boundary);

    // A narrow text in a field of `fieldSize` bytes, cut to fit and padded with zeros.
    ByteWriter& text(std::string_view value, size_t fieldSize,
                     TextTermination termination = TextTermination::Always);

    // A UTF-16 text in a field of `fieldChars` code units (little-endian), cut and padded alike.
    ByteWriter& wideText(std::u16string_view value, size_t fieldChars,
                         TextTermination termination = TextTermination::Always);

    // Overwrites bytes already written; false (and nothing changed) when the range does not lie
    // within what was written.
    bool patchU8(size_t offset, uint8_t value) { return patchLittleEndian(offset, value, sizeof(uint8_t)); }
    bool patchU16(size_t offset, uint16_t value) { return patchLittleEndian(offset, value, sizeof(uint16_t)); }
    bool patchU32(size_t offset, uint32_t value) { return patchLittleEndian(offset, value, sizeof(uint32_t)); }
    bool patchU64(size_t offset, uint64_t value) { return patchLittleEndian(offset, value, sizeof(uint64_t)); }
    bool patchBytes(size_t offset, std::span<const uint8_t> data);

private:
    ByteWriter& appendLittleEndian(uint64_t value, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    bool patchLittleEndian(size_t offset, uint64_t value, size_t width);

    std::vector<uint8_t> m_bytes;
};

} // namespace platform::base
