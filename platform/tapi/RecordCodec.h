#pragma once

// Reading and writing the telephony records as the bytes that cross a process, and repacking
// a provider-filled record (UTF-16 texts) into the client's ANSI form (UTF-8 texts).
//
// Every Size/Offset pair of a record handed over is outside input: it is checked against the
// bytes actually there before anything is read, and an item that does not lie within them is
// taken as absent.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Export.h"
#include "platform/tapi/Records.h"

namespace platform::tapi {

enum class RecordKind : uint32_t {
    LineDevCaps,
    LineDevStatus,
    LineCallStatus,
    LineCallInfo,
    LineAddressCaps,
    LineAddressStatus,
    VarString,
};

// One variable item of a record: the offset of its Size field (its Offset field follows) and
// whether it holds text.
struct VarItem {
    uint32_t sizeField;
    bool text;
};

QLPC_EXPORT uint32_t fixedSize(RecordKind kind);
QLPC_EXPORT std::span<const VarItem> varItems(RecordKind kind);

// A 32-bit little-endian field of a buffer; 0 (reading) or nothing done (writing) when it does
// not lie within the buffer.
QLPC_EXPORT uint32_t fieldAt(std::span<const uint8_t> record, size_t offset);
QLPC_EXPORT void setFieldAt(std::span<uint8_t> record, size_t offset, uint32_t value);

// The variable-part rule, on a record whose dwTotalSize is the room it has (at most the buffer's
// size): the item goes at dwUsedSize when it fits, with its Size and Offset set; otherwise both
// are 0 and nothing is copied. dwNeededSize grows by the item's size in every case, dwUsedSize
// by what was copied.
QLPC_EXPORT void appendVarItem(std::span<uint8_t> record, uint32_t sizeField, std::span<const uint8_t> data);

// A text as UTF-16 little-endian bytes, its terminator included.
QLPC_EXPORT std::vector<uint8_t> utf16Bytes(std::u16string_view text);
// The text of UTF-16 little-endian bytes, up to the first terminator.
QLPC_EXPORT std::u16string utf16FromBytes(std::span<const uint8_t> bytes);

// The client's form of a provider-filled record: the fixed part copied, dwTotalSize =
// clientTotal, and each variable item appended in field order by the rule above, its UTF-16
// text (for the text items) as UTF-8; LINEDEVCAPS's dwStringFormat and a UNICODE VARSTRING's
// become STRINGFORMAT_ASCII. dwNeededSize is the larger of the provider's and the repacked
// need. The result has clientTotal bytes (at least the fixed part).
QLPC_EXPORT std::vector<uint8_t> repackRecord(std::span<const uint8_t> provider, RecordKind kind,
                                              uint32_t clientTotal);

// The bytes of a fixed record (every field little-endian) and back.
template<typename Record>
std::vector<uint8_t> encodeRecord(const Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % 4 == 0);
    base::ByteWriter writer(sizeof(Record));
    const auto* words = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(Record); i += 4) {
        uint32_t word;
        std::memcpy(&word, words + i, 4);
        writer.u32(word);
    }
    return writer.take();
}

template<typename Record>
Record decodeRecord(std::span<const uint8_t> bytes)
{
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % 4 == 0);
    Record record{};
    base::ByteReader reader(bytes);
    auto* words = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(Record) && reader.remaining() >= 4; i += 4) {
        const uint32_t word = reader.u32();
        std::memcpy(words + i, &word, 4);
    }
    return record;
}

} // namespace platform::tapi
