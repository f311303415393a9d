/*
 * Moves frame records between a FrameRecord and raw board memory, with the fixed header first and
 * the data right behind it. Reading and writing both check that the whole header fits before
 * touching memory, then limit the data separately. The declared length is kept apart from the
 * data, so a record can announce more bytes than it carries.
 */
#include "sim/board/FrameRecord.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace sim::board {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::rangeFits;

ReadRecord readFrameRecord(std::span<const uint8_t> memory, uint64_t offset)
{
    ReadRecord out;
    if (!rangeFits(offset, frame::kHeaderSize, memory.size()))
        return out;
    ByteReader reader(memory.subspan(offset));
    FrameRecord& record = out.record;
    record.type = reader.u16();
    record.channel = reader.u16();
    record.code = reader.u16();
    record.result = reader.u16();
    record.sequence = reader.u32();
    out.declaredLength = reader.u32();
    // A declared length of 200 sets cut and reads 100 data bytes, so only those 100 have to lie in
    // memory.
    out.cut = out.declaredLength > frame::kMaxData;
    const uint32_t length = std::min(out.declaredLength, frame::kMaxData);
    const auto data = reader.bytes(length);
    // When the data runs past the memory, ok stays false, yet the header fields and declaredLength
    // are already filled in.
    if (!reader.ok())
        return out;
    record.data.assign(data.begin(), data.end());
    out.ok = true;
    return out;
}

std::vector<uint8_t> frameHeaderBytes(const FrameRecord& record, uint32_t declaredLength)
{
    ByteWriter writer(frame::kHeaderSize);
    writer.u16(record.type).u16(record.channel).u16(record.code).u16(record.result).u32(record.sequence)
        .u32(declaredLength);
    return writer.take();
}

bool writeFrameRecord(std::span<uint8_t> memory, uint64_t offset, const FrameRecord& record,
                      uint32_t declaredLength, uint32_t room)
{
    if (!rangeFits(offset, frame::kHeaderSize, memory.size()))
        return false;
    const std::vector<uint8_t> header = frameHeaderBytes(record, declaredLength);
    std::copy(header.begin(), header.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset));
    const uint64_t dataAt = offset + frame::kHeaderSize;
    const uint64_t available = memory.size() - dataAt;
    // Data is shortened silently: 100 bytes with room for 112 but only 40 left in memory copies
    // 40, still returns true, and leaves the declared length unchanged.
    const size_t count = static_cast<size_t>(std::min<uint64_t>({record.data.size(), room, available}));
    std::copy_n(record.data.begin(), count, memory.begin() + static_cast<std::ptrdiff_t>(dataAt));
    return true;
}

} // namespace sim::board
