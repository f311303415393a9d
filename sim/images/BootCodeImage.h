#pragma once

// "bootcode.bin": the boot code as raw bytes followed by an 8-byte trailer {magic, checksum of
// the code}. The board checks the trailer when a flash write closes section 3 and at each POST.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/images/ImageFormats.h"

namespace sim::images {

namespace bootcode {
constexpr uint32_t kTrailerMagic = 0x43424C51; // "QLBC"
constexpr size_t kTrailerSize = 8;
constexpr size_t kDefaultCodeSize = 12 * 1024;
} // namespace bootcode

struct BootCodeInfo {
    ImageFault fault = ImageFault::None;
    size_t codeSize = 0;
    uint32_t checksum = 0;
    bool ok() const { return fault == ImageFault::None; }
};

BootCodeInfo readBootCode(std::span<const uint8_t> image);

std::vector<uint8_t> writeBootCode(size_t codeSize = bootcode::kDefaultCodeSize,
                                   Breakage breakage = Breakage::None);

} // namespace sim::images
