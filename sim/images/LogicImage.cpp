#include "sim/images/LogicImage.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/images/Checksum.h"
#include "sim/images/ImagePattern.h"

namespace sim::images {

namespace {
constexpr unsigned kKwxPorts = 16;
constexpr unsigned kKwmrPorts = 8;
} // namespace

uint32_t allPortsOf(BoardKind kind)
{
    const unsigned ports = kind == BoardKind::Kwmr ? kKwmrPorts : kKwxPorts;
    return (1u << ports) - 1u;
}

LogicImageInfo readLogicImage(std::span<const uint8_t> image, BoardKind expected)
{
    LogicImageInfo info;
    if (image.size() < logic::kHeaderSize) {
        info.fault = ImageFault::TooShort;
        return info;
    }
    platform::base::ByteReader header(image.first(logic::kHeaderSize));
    const uint32_t magic = header.u32();
    info.kind = static_cast<ImageKind>(header.u32());
    info.version = header.u32();
    info.portMask = header.u32();
    info.bodyLength = header.u32();
    const uint32_t checksum = header.u32();
    const size_t available = image.size() - logic::kHeaderSize;
    if (magic != logic::kMagic)
        info.fault = ImageFault::BadMagic;
    else if (info.bodyLength > available)
        info.fault = ImageFault::Truncated;
    else if (info.bodyLength < available)
        info.fault = ImageFault::Oversized;
    else if (checksum != checksum32(image.subspan(logic::kHeaderSize),
                                    checksum32(image.first(logic::kChecksumOffset))))
        info.fault = ImageFault::BadChecksum;
    else if (info.kind != logicKindFor(expected))
        info.fault = ImageFault::WrongKind;
    return info;
}

std::vector<uint8_t> writeLogicImage(const LogicImageSpec& spec)
{
    const BoardKind kind = spec.breakage == Breakage::WrongKind
                               ? (spec.kind == BoardKind::Kwx ? BoardKind::Kwmr : BoardKind::Kwx)
                               : spec.kind;
    const std::vector<uint8_t> body = imagePattern(spec.bodySize, logic::kMagic ^ spec.version);
    platform::base::ByteWriter out(logic::kHeaderSize + body.size());
    out.u32(logic::kMagic)
        .u32(static_cast<uint32_t>(logicKindFor(kind)))
        .u32(spec.version)
        .u32(spec.portMask ? spec.portMask : allPortsOf(spec.kind))
        .u32(static_cast<uint32_t>(body.size()));
    uint32_t checksum = checksum32(body, checksum32(out.bytes()));
    if (spec.breakage == Breakage::BadChecksum)
        checksum ^= 1u;
    out.u32(checksum).bytes(body);
    std::vector<uint8_t> image = out.take();
    if (spec.breakage == Breakage::Truncated)
        image.resize(logic::kHeaderSize + body.size() / 2);
    return image;
}

} // namespace sim::images
