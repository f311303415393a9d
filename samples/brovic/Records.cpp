/*
 * Reads text and numbers out of variable-length telephony records held as plain bytes. Each public
 * reader first works out how many bytes are really usable, then checks its fields against that
 * limit, and only then follows an offset. Line names and call numbers go through the same pair
 * reader, while the wave device number has its own checks for binary data.
 */
#include "samples/brovic/Records.h"

#include <cstddef>
#include <cstring>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"

namespace brovic {

namespace {

// Copies with memcpy because the offset need not be aligned. A field that doesn't fit reads as 0,
// so callers that must tell missing from zero check the limit first.
uint32_t field(const uint8_t* record, std::size_t bytes, std::size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= bytes)
        std::memcpy(&value, record + offset, 4);
    return value;
}

// The bytes a record's pairs may point into: its used size, bounded by what is there.
std::size_t usedBytes(const uint8_t* record, std::size_t bytes)
{
    // The record starts with three 4-byte sizes, total, needed and used, so fewer than 12 bytes
    // can't hold the used size.
    if (bytes < 12)
        return 0;
    const uint64_t used = field(record, bytes, offsetof(LINEDEVCAPS, dwUsedSize));
    // Of 1276 bytes, a used size of 400 gives 400, while a used size of 5000 gives 1276.
    return used < bytes ? static_cast<std::size_t>(used) : bytes;
}

} // namespace

std::optional<std::string> pairText(const uint8_t* record, std::size_t bytes, std::size_t sizeField,
                                    std::size_t offsetField)
{
    const std::size_t limit = usedBytes(record, bytes);
    if (sizeField + 4 > limit || offsetField + 4 > limit)
        return std::nullopt;
    // Held in 64 bits so the sum below can't wrap: offset 0xFFFFFFF0 plus size 0x20 would be 0x10
    // in 32 bits and pass the check.
    const uint64_t size = field(record, bytes, sizeField);
    const uint64_t offset = field(record, bytes, offsetField);
    // An empty pair is valid text whatever its offset says, unlike a pair that lies outside.
    if (size == 0)
        return std::string();
    if (offset + size > limit)
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(record + offset);
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(size));
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                                    : static_cast<std::size_t>(size);
    return std::string(text, length);
}

std::string cutUtf8(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 127 and a two-byte character at 126 and 127, text[127] is a continuation
    // byte, so the cut moves back to 126.
    std::size_t end = limit;
    // Step back over continuation bytes so the cut falls before a character's first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string lineNameOf(const uint8_t* record, std::size_t bytes)
{
    auto name = pairText(record, bytes, offsetof(LINEDEVCAPS, dwLineNameSize), offsetof(LINEDEVCAPS, dwLineNameOffset));
    return name ? cutUtf8(*name, kMaxLineName) : std::string();
}

std::string callNumberOf(const uint8_t* record, std::size_t bytes)
{
    const std::size_t limit = usedBytes(record, bytes);
    // A missing origin would read as 0 and pass for an inbound call, so it is ruled out first.
    if (offsetof(LINECALLINFO, dwOrigin) + 4 > limit)
        return std::string();
    const bool outbound = field(record, bytes, offsetof(LINECALLINFO, dwOrigin)) & LINECALLORIGIN_OUTBOUND;
    auto number = outbound ? pairText(record, bytes, offsetof(LINECALLINFO, dwCalledIDSize),
                                      offsetof(LINECALLINFO, dwCalledIDOffset))
                           : pairText(record, bytes, offsetof(LINECALLINFO, dwCallerIDSize),
                                      offsetof(LINECALLINFO, dwCallerIDOffset));
    return number ? *number : std::string();
}

std::optional<uint32_t> waveOutOf(const uint8_t* record, std::size_t bytes)
{
    const std::size_t limit = usedBytes(record, bytes);
    if (sizeof(VARSTRING) > limit)
        return std::nullopt;
    if (field(record, bytes, offsetof(VARSTRING, dwStringFormat)) != STRINGFORMAT_BINARY)
        return std::nullopt;
    const uint64_t size = field(record, bytes, offsetof(VARSTRING, dwStringSize));
    const uint64_t offset = field(record, bytes, offsetof(VARSTRING, dwStringOffset));
    // Only the first 4 bytes of the data are read, so only they must lie inside the limit.
    if (size < 4 || offset + 4 > limit)
        return std::nullopt;
    return field(record, bytes, static_cast<std::size_t>(offset));
}

} // namespace brovic
