#pragma once

// The checksum of every simulated firmware image: CRC-32 (the reflected 0xEDB88320 polynomial),
// so a flipped bit anywhere in an image is always noticed by the boot code.

#include <cstdint>
#include <span>

namespace sim::images {

uint32_t checksum32(std::span<const uint8_t> bytes, uint32_t previous = 0);

} // namespace sim::images
