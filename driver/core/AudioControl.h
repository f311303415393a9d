#pragma once

// The board's audio control records (record at H+0xA000, play at H+0xA010): how the board laid
// out the half-buffer it has just filled or wants filled. A half-buffer interleaves the
// channels present in the mask: sample k of the n-th present channel is at n + k × bytes per
// frame.

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "driver/core/HostInterface.h"
#include "platform/base/ByteReader.h"

namespace driver::core {

constexpr uint32_t kAudioHalfCount = 2;

struct AudioControlRecord {
    static constexpr size_t kSize = 16;
    uint32_t bytesPerFrame = 0;
    uint32_t samplesPerChannel = 0;
    uint32_t mask = 0;
    uint32_t half = 0;

    static AudioControlRecord decode(std::span<const uint8_t> bytes)
    {
        platform::base::ByteReader in(bytes);
        AudioControlRecord record;
        record.bytesPerFrame = in.u32();
        record.samplesPerChannel = in.u32();
        record.mask = in.u32();
        record.half = in.u32();
        if (!in.ok())
            return AudioControlRecord{0, 0, 0, kInvalidHalf};
        return record;
    }

    // The half-buffer's bytes: bytes per frame × samples per channel (64-bit: both come from the
    // board).
    uint64_t halfBytes() const { return uint64_t{bytesPerFrame} * samplesPerChannel; }

    // Whether the record may be acted on. The half index selects one of two halves; the half's
    // bytes must stay within its 8 KB; every channel present needs a column of its own inside a
    // frame; and only line channels carry audio.
    bool usable() const
    {
        if (half >= kAudioHalfCount || halfBytes() > layout::kAudioHalfSize)
            return false;
        if (mask & ~kLineChannelMask)
            return false;
        return static_cast<uint32_t>(std::popcount(mask)) <= bytesPerFrame;
    }

    bool operator==(const AudioControlRecord&) const = default;

    static constexpr uint32_t kLineChannelMask = (1u << kLineChannelCount) - 1;
    // What a record too short to read decodes to: its half index names no half.
    static constexpr uint32_t kInvalidHalf = 0xFFFFFFFF;
};

} // namespace driver::core
