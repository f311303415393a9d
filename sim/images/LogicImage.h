#pragma once

// The logic images "qlnxs.dat" (KWX boards) and "kwmrnxs.dat" (KWMR boards):
//
//   offset  size  field
//   0       4     magic "QLGC"
//   4       4     kind: the board kind the logic is for (0x3000, 0x3100)
//   8       4     version (the LCA item of the configuration block)
//   12      4     mask of the ports the logic drives
//   16      4     body length
//   20      4     checksum of bytes 0-19 and the body
//   24      n     body
//
// The driver copies the file to the board's FPGA region and passes its size; the boot code reads
// exactly that many bytes back.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/images/ImageFormats.h"

namespace sim::images {

namespace logic {
constexpr uint32_t kMagic = 0x43474C51; // "QLGC"
constexpr size_t kHeaderSize = 24;
constexpr size_t kChecksumOffset = 20;
constexpr uint32_t kDefaultVersion = 0x00020001;
constexpr size_t kDefaultBodySize = 20 * 1024;
} // namespace logic

struct LogicImageInfo {
    ImageFault fault = ImageFault::None;
    ImageKind kind = ImageKind::LogicKwx;
    uint32_t version = 0;
    uint32_t portMask = 0;
    uint32_t bodyLength = 0;
    bool ok() const { return fault == ImageFault::None; }
};

// Reads an image; `expected` is the board's kind (a logic image of the other kind is refused).
LogicImageInfo readLogicImage(std::span<const uint8_t> image, BoardKind expected);

struct LogicImageSpec {
    BoardKind kind = BoardKind::Kwx;
    uint32_t version = logic::kDefaultVersion;
    uint32_t portMask = 0;                 // 0: every port of the kind
    size_t bodySize = logic::kDefaultBodySize;
    Breakage breakage = Breakage::None;
};

std::vector<uint8_t> writeLogicImage(const LogicImageSpec& spec);

// Every port of a board of this kind.
uint32_t allPortsOf(BoardKind kind);

} // namespace sim::images
