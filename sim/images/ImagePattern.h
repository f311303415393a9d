#pragma once

// The filler of the images' bodies: a deterministic byte pattern seeded per image, so two
// images of the same size still differ and a misplaced copy shows in a comparison.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::images {

inline std::vector<uint8_t> imagePattern(size_t size, uint32_t seed)
{
    constexpr uint32_t kMultiplier = 1664525u;
    constexpr uint32_t kIncrement = 1013904223u;
    constexpr unsigned kTopByteShift = 24;
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * kMultiplier + kIncrement;
        byte = static_cast<uint8_t>(state >> kTopByteShift);
    }
    return bytes;
}

} // namespace sim::images
