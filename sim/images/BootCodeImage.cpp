#include "sim/images/BootCodeImage.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/images/Checksum.h"
#include "sim/images/ImagePattern.h"

namespace sim::images {

BootCodeInfo readBootCode(std::span<const uint8_t> image)
{
    BootCodeInfo info;
    if (image.size() < bootcode::kTrailerSize) {
        info.fault = ImageFault::TooShort;
        return info;
    }
    const size_t codeSize = image.size() - bootcode::kTrailerSize;
    platform::base::ByteReader trailer(image.subspan(codeSize));
    const uint32_t magic = trailer.u32();
    const uint32_t checksum = trailer.u32();
    info.codeSize = codeSize;
    info.checksum = checksum;
    if (magic != bootcode::kTrailerMagic)
        info.fault = ImageFault::BadMagic;
    else if (checksum != checksum32(image.first(codeSize)))
        info.fault = ImageFault::BadChecksum;
    return info;
}

std::vector<uint8_t> writeBootCode(size_t codeSize, Breakage breakage)
{
    const std::vector<uint8_t> code = imagePattern(codeSize, bootcode::kTrailerMagic);
    uint32_t checksum = checksum32(code);
    if (breakage == Breakage::BadChecksum)
        checksum ^= 1u;
    platform::base::ByteWriter out(codeSize + bootcode::kTrailerSize);
    out.bytes(code).u32(bootcode::kTrailerMagic).u32(checksum);
    std::vector<uint8_t> image = out.take();
    if (breakage == Breakage::Truncated)
        image.resize(image.size() / 2);
    return image;
}

} // namespace sim::images
