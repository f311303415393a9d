/*
 * Rebuilds the variable-sized TAPI records a provider fills in, so that they fit the client's
 * buffer and carry UTF-8 text. A table per record kind lists the size/offset pairs in its fixed
 * part; repackRecord walks that table, takes the data out of the provider's record, converts it
 * where needed and lets appendVarItem pack it behind the fixed part. The total, needed and used
 * sizes at the record's start are the shared state of that packing, so they must be set before the
 * first append. Fields are read and written through bounds-checked helpers.
 */
#include "platform/tapi/RecordCodec.h"

#include <algorithm>
#include <cstddef>

#include "platform/base/Utf.h"
#include "platform/tapi/Constants.h"

namespace platform::tapi {

namespace {

// Byte offsets of the three sizes that begin the records handled here.
constexpr uint32_t kTotalSize = 0;
constexpr uint32_t kNeededSize = 4;
constexpr uint32_t kUsedSize = 8;

// An item is named by its size field alone; the code takes the offset field to be the four bytes
// right after it. The flag marks UTF-16 text to be converted, while data items keep their bytes.
#define TEXT_ITEM(Record, field) VarItem{static_cast<uint32_t>(offsetof(Record, field)), true}
#define DATA_ITEM(Record, field) VarItem{static_cast<uint32_t>(offsetof(Record, field)), false}

// Table order is packing order: when the client's room is short, earlier items get it first.
constexpr VarItem kDevCapsItems[] = {
    TEXT_ITEM(LINEDEVCAPS, dwProviderInfoSize),  TEXT_ITEM(LINEDEVCAPS, dwSwitchInfoSize),
    TEXT_ITEM(LINEDEVCAPS, dwLineNameSize),      DATA_ITEM(LINEDEVCAPS, dwTerminalCapsSize),
    DATA_ITEM(LINEDEVCAPS, dwTerminalTextSize),  DATA_ITEM(LINEDEVCAPS, dwDevSpecificSize),
    TEXT_ITEM(LINEDEVCAPS, dwDeviceClassesSize),
};
constexpr VarItem kDevStatusItems[] = {
    DATA_ITEM(LINEDEVSTATUS, dwTerminalModesSize),
    DATA_ITEM(LINEDEVSTATUS, dwDevSpecificSize),
    DATA_ITEM(LINEDEVSTATUS, dwAppInfoSize),
};
constexpr VarItem kCallStatusItems[] = {DATA_ITEM(LINECALLSTATUS, dwDevSpecificSize)};
constexpr VarItem kCallInfoItems[] = {
    TEXT_ITEM(LINECALLINFO, dwCallerIDSize),          TEXT_ITEM(LINECALLINFO, dwCallerIDNameSize),
    TEXT_ITEM(LINECALLINFO, dwCalledIDSize),          TEXT_ITEM(LINECALLINFO, dwCalledIDNameSize),
    TEXT_ITEM(LINECALLINFO, dwConnectedIDSize),       TEXT_ITEM(LINECALLINFO, dwConnectedIDNameSize),
    TEXT_ITEM(LINECALLINFO, dwRedirectionIDSize),     TEXT_ITEM(LINECALLINFO, dwRedirectionIDNameSize),
    TEXT_ITEM(LINECALLINFO, dwRedirectingIDSize),     TEXT_ITEM(LINECALLINFO, dwRedirectingIDNameSize),
    TEXT_ITEM(LINECALLINFO, dwAppNameSize),           TEXT_ITEM(LINECALLINFO, dwDisplayableAddressSize),
    TEXT_ITEM(LINECALLINFO, dwCalledPartySize),       TEXT_ITEM(LINECALLINFO, dwCommentSize),
    DATA_ITEM(LINECALLINFO, dwDisplaySize),           DATA_ITEM(LINECALLINFO, dwUserUserInfoSize),
    DATA_ITEM(LINECALLINFO, dwHighLevelCompSize),     DATA_ITEM(LINECALLINFO, dwLowLevelCompSize),
    DATA_ITEM(LINECALLINFO, dwChargingInfoSize),      DATA_ITEM(LINECALLINFO, dwTerminalModesSize),
    DATA_ITEM(LINECALLINFO, dwDevSpecificSize),       DATA_ITEM(LINECALLINFO, dwCallDataSize),
    DATA_ITEM(LINECALLINFO, dwSendingFlowspecSize),   DATA_ITEM(LINECALLINFO, dwReceivingFlowspecSize),
};
constexpr VarItem kAddressCapsItems[] = {
    TEXT_ITEM(LINEADDRESSCAPS, dwAddressSize),           DATA_ITEM(LINEADDRESSCAPS, dwDevSpecificSize),
    DATA_ITEM(LINEADDRESSCAPS, dwCompletionMsgTextSize), DATA_ITEM(LINEADDRESSCAPS, dwCallTreatmentListSize),
    TEXT_ITEM(LINEADDRESSCAPS, dwDeviceClassesSize),
};
constexpr VarItem kAddressStatusItems[] = {
    DATA_ITEM(LINEADDRESSSTATUS, dwForwardSize),
    DATA_ITEM(LINEADDRESSSTATUS, dwTerminalModesSize),
    DATA_ITEM(LINEADDRESSSTATUS, dwDevSpecificSize),
};
// Marked as data because only the record's own dwStringFormat tells whether it holds text;
// repackRecord decides that at run time.
constexpr VarItem kVarStringItems[] = {DATA_ITEM(VARSTRING, dwStringSize)};

#undef TEXT_ITEM
#undef DATA_ITEM

std::string utf8Of(std::span<const uint8_t> utf16)
{
    std::u16string units;
    units.reserve(utf16.size() / 2);
    // Reads little-endian pairs, dropping an odd last byte. Zero units do not end the loop, so a
    // terminator counted in the size goes through the conversion too.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        units.push_back(static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8)));
    return base::utf16ToUtf8(units);
}

} // namespace

namespace {

// LINEDEVSTATUS's AppInfo entries (one per open, dwNumOpens of them at the block's start) point
// at texts inside their own block, counted from the record's start: when the block moved from
// `from`, so do they. A text outside the block (or running past it) is not carried.
void moveAppInfoTexts(std::span<uint8_t> record, uint32_t from, uint32_t size)
{
    // These fields already hold the block's new place, so this must run after appendVarItem. A
    // block that found no room has size 0 there and leaves nothing to move.
    const uint32_t to = fieldAt(record, offsetof(LINEDEVSTATUS, dwAppInfoOffset));
    const uint32_t placed = fieldAt(record, offsetof(LINEDEVSTATUS, dwAppInfoSize));
    if (placed == 0)
        return;
    // The count of opens is the provider's word, so it is capped by the number of whole entries
    // the block can hold.
    const uint64_t entries = std::min<uint64_t>(fieldAt(record, offsetof(LINEDEVSTATUS, dwNumOpens)),
                                                placed / sizeof(LINEAPPINFO));
    for (uint64_t i = 0; i < entries; ++i)
        for (uint32_t field = 0; field < 4 * 8; field += 8) {
            const uint64_t entry = to + i * sizeof(LINEAPPINFO);
            const uint32_t textSize = fieldAt(record, entry + field);
            const uint32_t textOffset = fieldAt(record, entry + field + 4);
            // The comparison with the old start comes before the subtraction, which would wrap
            // around for a smaller offset. With a block moved from 400 to 300, a text at 460 ends
            // up at 360.
            const bool inside = textSize != 0 && textOffset >= from && base::rangeFits(textOffset - from, textSize, size);
            setFieldAt(record, entry + field, inside ? textSize : 0);
            setFieldAt(record, entry + field + 4, inside ? textOffset - from + to : 0);
        }
}

} // namespace

// Gives 0 for a value outside the enum. For the others it is also the lowest offset at which
// repackRecord accepts or places variable data.
uint32_t fixedSize(RecordKind kind)
{
    switch (kind) {
    case RecordKind::LineDevCaps: return sizeof(LINEDEVCAPS);
    case RecordKind::LineDevStatus: return sizeof(LINEDEVSTATUS);
    case RecordKind::LineCallStatus: return sizeof(LINECALLSTATUS);
    case RecordKind::LineCallInfo: return sizeof(LINECALLINFO);
    case RecordKind::LineAddressCaps: return sizeof(LINEADDRESSCAPS);
    case RecordKind::LineAddressStatus: return sizeof(LINEADDRESSSTATUS);
    case RecordKind::VarString: return sizeof(VARSTRING);
    }
    return 0;
}

std::span<const VarItem> varItems(RecordKind kind)
{
    switch (kind) {
    case RecordKind::LineDevCaps: return kDevCapsItems;
    case RecordKind::LineDevStatus: return kDevStatusItems;
    case RecordKind::LineCallStatus: return kCallStatusItems;
    case RecordKind::LineCallInfo: return kCallInfoItems;
    case RecordKind::LineAddressCaps: return kAddressCapsItems;
    case RecordKind::LineAddressStatus: return kAddressStatusItems;
    case RecordKind::VarString: return kVarStringItems;
    }
    return {};
}

// Assembles the value byte by byte, so neither alignment nor host byte order matters. A field past
// the end reads as 0, which lets a short provider record pass for one whose missing fields are
// empty.
uint32_t fieldAt(std::span<const uint8_t> record, size_t offset)
{
    if (!base::rangeFits(offset, 4, record.size()))
        return 0;
    const uint8_t* at = record.data() + offset;
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
           | (static_cast<uint32_t>(at[3]) << 24);
}

void setFieldAt(std::span<uint8_t> record, size_t offset, uint32_t value)
{
    if (!base::rangeFits(offset, 4, record.size()))
        return;
    uint8_t* at = record.data() + offset;
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Worked example with total 300, used and needed 240: a 50-byte item lands at 240 and raises both
// to 290. A 20-byte item then raises needed to 310 but does not fit, so its size and offset become
// 0. An 8-byte item after it still fits at 290.
void appendVarItem(std::span<uint8_t> record, uint32_t sizeField, std::span<const uint8_t> data)
{
    // The smaller of the stated total and the real span, so an overstated total cannot lead the
    // copy past the buffer.
    const size_t room = std::min<size_t>(fieldAt(record, kTotalSize), record.size());
    const uint32_t used = fieldAt(record, kUsedSize);
    const uint64_t needed = static_cast<uint64_t>(fieldAt(record, kNeededSize)) + data.size();
    // Needed grows even when the item is dropped, so that the client learns what size to come back
    // with. The sum is made in 64 bits and capped rather than wrapped.
    setFieldAt(record, kNeededSize, static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX)));
    if (!data.empty() && base::rangeFits(used, data.size(), room)) {
        std::memcpy(record.data() + used, data.data(), data.size());
        setFieldAt(record, sizeField, static_cast<uint32_t>(data.size()));
        setFieldAt(record, sizeField + 4, used);
        setFieldAt(record, kUsedSize, static_cast<uint32_t>(used + data.size()));
    } else {
        setFieldAt(record, sizeField, 0);
        setFieldAt(record, sizeField + 4, 0);
    }
}

// Low byte first on any host, with a two-byte terminator: "Hi" becomes 48 00 69 00 00 00.
std::vector<uint8_t> utf16Bytes(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::u16string utf16FromBytes(std::span<const uint8_t> bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        // Stops at the first zero unit, or at the end when there is none, so it undoes utf16Bytes
        // for text without embedded zeros.
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::vector<uint8_t> repackRecord(std::span<const uint8_t> provider, RecordKind kind, uint32_t clientTotal)
{
    const uint32_t fixed = fixedSize(kind);
    // Holds at least the fixed part, so its fields can be set even for a client that offers less.
    // The result may therefore be longer than clientTotal.
    std::vector<uint8_t> out(std::max(clientTotal, fixed), 0);
    std::memcpy(out.data(), provider.data(), std::min<size_t>(fixed, provider.size()));
    // The sizes just copied describe the provider's layout. Needed and used restart at the fixed
    // size, so the first item goes directly behind the fixed part.
    setFieldAt(out, kTotalSize, clientTotal);
    setFieldAt(out, kNeededSize, fixed);
    setFieldAt(out, kUsedSize, fixed);

    bool unicodeString = false;
    if (kind == RecordKind::VarString) {
        // Remembered before the field is overwritten, since the loop below needs the original
        // format to choose conversion.
        unicodeString = fieldAt(out, offsetof(VARSTRING, dwStringFormat)) == STRINGFORMAT_UNICODE;
        if (unicodeString)
            setFieldAt(out, offsetof(VARSTRING, dwStringFormat), STRINGFORMAT_ASCII);
    } else if (kind == RecordKind::LineDevCaps
               && fieldAt(out, offsetof(LINEDEVCAPS, dwStringFormat)) == STRINGFORMAT_UNICODE) {
        setFieldAt(out, offsetof(LINEDEVCAPS, dwStringFormat), STRINGFORMAT_ASCII);
    }

    // The room the client gave, never past our own buffer.
    std::span<uint8_t> room(out.data(), std::min<size_t>(out.size(), clientTotal));
    for (const VarItem& item : varItems(kind)) {
        // Cleared first, because the copied values point into the provider's layout and a skipped
        // item must not keep them. The real ones are read from the provider's record, where an
        // offset inside the fixed part or a range past the end drops the item.
        setFieldAt(out, item.sizeField, 0);
        setFieldAt(out, item.sizeField + 4, 0);
        const uint32_t size = fieldAt(provider, item.sizeField);
        const uint32_t offset = fieldAt(provider, item.sizeField + 4);
        if (size == 0 || offset < fixed || !base::rangeFits(offset, size, provider.size()))
            continue;
        const std::span<const uint8_t> data = provider.subspan(offset, size);
        if (item.text || unicodeString) {
            // Conversion changes lengths, which is why offsets are assigned afresh: "Line1"
            // shrinks from 10 bytes to 5, and whatever follows moves up.
            const std::string text = utf8Of(data);
            appendVarItem(room, item.sizeField,
                          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        } else {
            appendVarItem(room, item.sizeField, data);
            // The block's entries hold offsets of their own, counted from the record's start,
            // which the plain copy has left at the old values.
            if (kind == RecordKind::LineDevStatus && item.sizeField == offsetof(LINEDEVSTATUS, dwAppInfoSize))
                moveAppInfoTexts(out, offset, size);
        }
    }
    if (clientTotal < fixed) {
        // Only the fixed part was asked for: nothing is appended, the need is still told.
        setFieldAt(out, kUsedSize, fixed);
    }
    // The provider may itself have lacked room and asked for more than it delivered. Taking the
    // larger figure, say 500 over 290, keeps that request visible to the client.
    const uint32_t providerNeed = fieldAt(provider, kNeededSize);
    if (providerNeed > fieldAt(out, kNeededSize))
        setFieldAt(out, kNeededSize, providerNeed);
    return out;
}

} // namespace platform::tapi
