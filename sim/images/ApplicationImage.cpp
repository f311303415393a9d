#include "sim/images/ApplicationImage.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/images/Checksum.h"
#include "sim/images/ImagePattern.h"

namespace sim::images {

using platform::base::rangeFits;

ApplicationHeader checkLoadedApplication(std::span<const uint8_t> memory, uint32_t entryPoint)
{
    ApplicationHeader header;
    if (!rangeFits(entryPoint, application::kHeaderSize, memory.size())) {
        header.fault = ImageFault::BadEntryPoint;
        return header;
    }
    const auto head = memory.subspan(entryPoint, application::kHeaderSize);
    platform::base::ByteReader reader(head);
    const uint32_t magic = reader.u32();
    const auto kind = static_cast<ImageKind>(reader.u32());
    header.version = reader.u32();
    header.build = reader.u32();
    header.entryPoint = reader.u32();
    header.bodyLength = reader.u32();
    reader.skip(sizeof(uint32_t));
    const uint32_t checksum = reader.u32();
    const size_t bodyStart = size_t(entryPoint) + application::kHeaderSize;
    if (magic != application::kMagic)
        header.fault = ImageFault::BadMagic;
    else if (header.entryPoint != entryPoint)
        header.fault = ImageFault::BadEntryPoint;
    else if (!rangeFits(bodyStart, header.bodyLength, memory.size()))
        header.fault = ImageFault::Truncated;
    else if (checksum != checksum32(memory.subspan(bodyStart, header.bodyLength),
                                    checksum32(head.first(application::kChecksumOffset))))
        header.fault = ImageFault::BadChecksum;
    else if (kind != ImageKind::Application)
        header.fault = ImageFault::WrongKind;
    return header;
}

ApplicationFile readApplicationFile(std::span<const uint8_t> file)
{
    ApplicationFile result;
    platform::base::ByteReader reader(file);
    for (;;) {
        const bool atEnd = reader.atEnd();
        const uint32_t address = reader.u32();
        const uint32_t length = reader.u32();
        if (reader.failed()) {
            result.fault = atEnd ? ImageFault::MissingEnd : ImageFault::Truncated;
            return result;
        }
        if (length == 0) {
            result.entryPoint = address;
            return result;
        }
        if (length > kMaxRecordLength) {
            result.fault = ImageFault::RecordTooLong;
            return result;
        }
        const auto data = reader.bytes(length);
        if (reader.failed()) {
            result.fault = ImageFault::Truncated;
            return result;
        }
        result.records.push_back({address, data});
    }
}

std::vector<uint8_t> writeApplicationFile(const ApplicationSpec& spec)
{
    const std::vector<uint8_t> body = imagePattern(spec.bodySize, application::kMagic ^ spec.version);
    const ImageKind kind = spec.breakage == Breakage::WrongKind ? ImageKind::LogicKwx
                                                                : ImageKind::Application;
    const uint32_t headerEntry = spec.breakage == Breakage::BadEntryPoint
                                     ? spec.loadAddress + application::kHeaderSize
                                     : spec.loadAddress;
    platform::base::ByteWriter block(application::kHeaderSize + body.size());
    block.u32(application::kMagic)
        .u32(static_cast<uint32_t>(kind))
        .u32(spec.version)
        .u32(spec.build)
        .u32(headerEntry)
        .u32(static_cast<uint32_t>(body.size()))
        .u32(0);
    uint32_t checksum = checksum32(body, checksum32(block.bytes()));
    if (spec.breakage == Breakage::BadChecksum)
        checksum ^= 1u;
    block.u32(checksum).bytes(body);
    const std::vector<uint8_t>& loaded = block.bytes();

    const uint32_t chunk = std::clamp<uint32_t>(spec.recordLength, 1, kMaxRecordLength);
    platform::base::ByteWriter file;
    for (size_t offset = 0; offset < loaded.size(); offset += chunk) {
        const size_t length = std::min<size_t>(chunk, loaded.size() - offset);
        file.u32(spec.loadAddress + static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(length));
        file.bytes(loaded.data() + offset, length);
    }
    std::vector<uint8_t> image;
    if (spec.breakage == Breakage::Truncated) {
        // Cut inside the last data record and drop the end record.
        image = file.take();
        image.resize(image.size() - 1);
        return image;
    }
    file.u32(spec.loadAddress).u32(0);
    return file.take();
}

} // namespace sim::images
