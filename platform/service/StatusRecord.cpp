/*
 * Turns a status record into bytes and back. Both functions walk the same fields in the same
 * order, fixed part first and then each start argument behind its length, so a change to one needs
 * the same change in the other and a new version number. Decoding checks everything before it
 * hands out a record.
 */
#include "platform/service/StatusRecord.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace platform::service {

using base::ErrorCode;

std::vector<uint8_t> encodeStatusRecord(const StatusRecord& record)
{
    base::ByteWriter out(kStatusRecordFixedBytes);
    out.u32(kStatusRecordMagic).u16(kStatusRecordVersion).u16(static_cast<uint16_t>(record.writer));
    const ServiceStatus& s = record.status;
    out.u32(s.serviceType)
        .u32(static_cast<uint32_t>(s.currentState))
        .u32(s.controlsAccepted)
        .u32(s.win32ExitCode)
        .u32(s.serviceSpecificExitCode)
        .u32(s.checkPoint)
        .u32(s.waitHint);
    out.u32(record.processId).u32(record.processGroup);
    out.u32(static_cast<uint32_t>(record.startArguments.size()));
    // Each argument costs 4 bytes plus its text, without a terminating zero: "SVC" and "-v" add 7
    // and 6 to the 48 fixed bytes, 61 in all.
    for (const std::string& argument : record.startArguments)
        out.u32(static_cast<uint32_t>(argument.size())).bytes(argument.data(), argument.size());
    return out.take();
}

base::Result<StatusRecord> decodeStatusRecord(std::span<const uint8_t> bytes)
{
    if (bytes.size() > kMaxStatusFileBytes)
        return base::fail(ErrorCode::InvalidData);
    base::ByteReader in(bytes);
    StatusRecord record;
    const uint32_t magic = in.u32();
    const uint16_t version = in.u16();
    const uint16_t writer = in.u16();
    ServiceStatus& s = record.status;
    s.serviceType = in.u32();
    const uint32_t state = in.u32();
    s.controlsAccepted = in.u32();
    s.win32ExitCode = in.u32();
    s.serviceSpecificExitCode = in.u32();
    s.checkPoint = in.u32();
    s.waitHint = in.u32();
    record.processId = in.u32();
    record.processGroup = in.u32();
    const uint32_t count = in.u32();
    // Nothing read so far has been used, so one check after the whole fixed part is enough.
    if (!in.ok() || magic != kStatusRecordMagic || version != kStatusRecordVersion)
        return base::fail(ErrorCode::InvalidData);
    if (writer != static_cast<uint16_t>(RecordWriter::Starter) && writer != static_cast<uint16_t>(RecordWriter::Service))
        return base::fail(ErrorCode::InvalidData);
    if (state < kFirstState || state > kLastState || count > kMaxStartArguments)
        return base::fail(ErrorCode::InvalidData);
    record.writer = static_cast<RecordWriter>(writer);
    s.currentState = static_cast<ServiceState>(state);
    size_t textBytes = 0;
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        const uint32_t length = in.u32();
        // The subtraction cannot wrap, because this same check keeps textBytes within the limit:
        // after 32000 bytes, a length of 768 passes and 769 fails.
        if (length > in.remaining() || length > kMaxStartArgumentBytes - textBytes)
            return base::fail(ErrorCode::InvalidData);
        textBytes += length;
        auto text = in.bytes(length);
        record.startArguments.emplace_back(text.begin(), text.end());
    }
    // Bytes left over after the last argument also make the record invalid.
    if (!in.ok() || !in.atEnd())
        return base::fail(ErrorCode::InvalidData);
    return record;
}

} // namespace platform::service
