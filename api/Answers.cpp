/*
 * Converts between the raw bytes exchanged with a board and the records of the API. Records whose
 * memory layout equals the answer's are copied whole through copyFrom, while the others are read
 * field by field, where the order of the reads is the format. The extended display and caller
 * records arrive in halves, and the caller keeps the record, and for the display the fill count,
 * from one call to the next. spreadCpid builds an extended caller record from a short one, and
 * encodeParmRecord goes the other way, from record to bytes.
 */
#include "api/Answers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace api {

using platform::base::ByteReader;

namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kBlankRunStart = 20;
constexpr size_t kBlankRunEnd = 26; // inclusive
constexpr char kBlank = ' ';
constexpr char kExternalCall = 'E';
constexpr char kInternalCall = 'I';

// The bytes of the answer from `offset` on, as many as there are up to `count`; a field the
// answer lacks stays zero.
void copyFrom(std::span<const uint8_t> answer, size_t offset, void* out, size_t count)
{
    // Clearing the whole destination first is what makes missing bytes read as zero. An answer of
    // 10 bytes read from offset 2 into a 20-byte record fills 8 bytes and leaves 12 at zero.
    std::memset(out, 0, count);
    // Has to come before the subtraction below, which would wrap to a huge count if the offset lay
    // past the end.
    if (offset >= answer.size())
        return;
    std::memcpy(out, answer.data() + offset, std::min(count, answer.size() - offset));
}

// A number of the short record in a field of the extended one: up to its zero or its field's
// end, cut to the destination.
// A blank-padded text of the board into a field of the extended record as the firmware's own
// record has it: its trailing blanks dropped, at most the field's size - 1 characters, and a zero.
void spreadText(const char* from, size_t fromSize, char* to, size_t toSize)
{
    // A field of size zero has no room for the terminator, and toSize - 1 would wrap.
    if (toSize == 0)
        return;
    // The source need not be terminated: the count stops at its first zero or at fromSize. The cut
    // to the destination comes before the trimming, so blanks that end up last after the cut are
    // dropped too.
    size_t length = std::min(::strnlen(from, fromSize), toSize - 1);
    // "1234" followed by blanks becomes "1234", and a field of blanks becomes an empty text.
    // Leading blanks stay.
    while (length > 0 && from[length - 1] == kBlank)
        --length;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

uint16_t answerU16(std::span<const uint8_t> answer, size_t offset)
{
    ByteReader reader(answer);
    reader.seek(offset);
    return reader.u16();
}

uint32_t answerU32(std::span<const uint8_t> answer, size_t offset)
{
    ByteReader reader(answer);
    reader.seek(offset);
    return reader.u32();
}

QL_CPID decodeCpid(std::span<const uint8_t> answer)
{
    QL_CPID cpid;
    // A plain copy of memory, so the layout of QL_CPID has to match the answer byte for byte.
    copyFrom(answer, kCpidAnswerOffset, &cpid, sizeof cpid);
    return cpid;
}

QL_DISPLAY decodeDisplay(std::span<const uint8_t> answer)
{
    QL_DISPLAY display;
    copyFrom(answer, kDisplayAnswerOffset, &display, sizeof display);
    return display;
}

QL_FW_INFO decodeFirmwareInfo(std::span<const uint8_t> answer)
{
    QL_FW_INFO info{};
    ByteReader reader(answer);
    info.boot_version = reader.u32();
    reader.readInto(info.basesys_version, sizeof info.basesys_version);
    info.lca_version = reader.u8();
    info.host_cpld_version = reader.u8();
    info.board_cpld_version = reader.u8();
    info.reserved = reader.u8();
    return info;
}

QL_SWITCH_INFO decodeSwitchInfo(std::span<const uint8_t> answer)
{
    ByteReader reader(answer);
    QL_SWITCH_INFO info{};
    info.integration_type = reader.u16();
    info.switch_type = reader.u16();
    info.phone_set_code = reader.u16();
    return info;
}

QL_CT_DEVINFO decodeCtDevInfo(std::span<const uint8_t> answer)
{
    ByteReader reader(answer);
    QL_CT_DEVINFO info{};
    // Four bytes for the product id and one for each of the five fields after it, nine in all.
    info.ct_prodid = reader.u32();
    info.ct_devfamily = reader.u8();
    info.ct_devmode = reader.u8();
    info.ct_nettype = reader.u8();
    info.ct_busmode = reader.u8();
    info.ct_busencoding = reader.u8();
    return info;
}

size_t takeDisplayHalf(QL_DISPLAY_EX& display, size_t filled, std::span<const uint8_t> answer)
{
    // Once the text is full the record is left alone and the full size is returned, so a further
    // call does no harm to what is there.
    if (filled >= kDisplayExTextSize)
        return kDisplayExTextSize;
    const size_t count = std::min(kDisplayHalfTextSize, kDisplayExTextSize - filled);
    // The rows are treated as one run of text: the first call starts at 0, and after a full half
    // the next starts at 82. The return value is meant to be passed back as `filled`.
    copyFrom(answer, kDisplayHalfTextOffset, &display.row[0][0] + filled, count);
    return filled + count;
}

void takeDisplayHeader(QL_DISPLAY_EX& display, std::span<const uint8_t> answer)
{
    uint8_t header[kHeaderSize];
    copyFrom(answer, kDisplayHalfHeaderOffset, header, sizeof header);
    display.last_char = header[0];
    display.current_row = header[1];
    display.current_column = header[2];
    display.reserved = header[3];
}

void takeCpidHalf(QL_CPID_EX& record, unsigned half, std::span<const uint8_t> answer)
{
    // There are halves 0 and 1; a higher number would put the copy beyond the end of the record.
    if (half > 1)
        return;
    copyFrom(answer, 0, reinterpret_cast<uint8_t*>(&record) + half * kCpidHalfSize, kCpidHalfSize);
}

QL_CPID_EX spreadCpid(const QL_CPID& cpid)
{
    QL_CPID_EX record{};
    const auto* bytes = reinterpret_cast<const char*>(&cpid);
    // The range is inclusive, hence the + 1: seven bytes must all be blanks for an external call.
    // A zero byte is not a blank, so a record of zeros counts as internal.
    const bool external =
        std::all_of(bytes + kBlankRunStart, bytes + kBlankRunEnd + 1, [](char c) { return c == kBlank; });
    if (external) {
        record.call_type = kExternalCall;
        spreadText(cpid.called_number, sizeof cpid.called_number, record.ext_called, sizeof record.ext_called);
        spreadText(cpid.calling_number, sizeof cpid.calling_number, record.ext_calling, sizeof record.ext_calling);
    } else {
        record.call_type = kInternalCall;
        spreadText(cpid.called_number, sizeof cpid.called_number, record.int_called, sizeof record.int_called);
        spreadText(cpid.calling_number, sizeof cpid.calling_number, record.int_calling, sizeof record.int_calling);
    }
    // The reason is carried over for both kinds of call; the pair of numbers for the other kind
    // stays empty from the initialisation above.
    record.reason = cpid.reason;
    return record;
}

QL_PARM_RECORD parmRecord(uint16_t scope, uint16_t parm, char character, uint32_t value)
{
    QL_PARM_RECORD record{};
    record.scope = scope;
    record.parm = parm;
    record.character = character;
    record.value = value;
    return record;
}

void encodeParmRecord(const QL_PARM_RECORD& record, std::span<uint8_t, sizeof(QL_PARM_RECORD)> out)
{
    platform::base::ByteWriter writer(sizeof(QL_PARM_RECORD));
    // The reserved bytes go out as zeros whatever the record holds. The fields written here must
    // add up to sizeof(QL_PARM_RECORD), because the copy below takes that many bytes.
    writer.u16(record.scope).u16(record.parm).u8(static_cast<uint8_t>(record.character)).zeros(sizeof record.reserved).u32(record.value);
    std::memcpy(out.data(), writer.bytes().data(), out.size());
}

} // namespace api
