#pragma once

// The two kinds of trace mask the trace monitor edits: the service provider's per-line mask
// (plus one engineering mask for output tied to no line) and the board's per-channel mask.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace admin::trace {

// Bits of the service provider's trace mask.
namespace TspBit {
inline constexpr uint32_t Eng = 1;     // engineering trace of the service provider
inline constexpr uint32_t Lamp = 2;
inline constexpr uint32_t Disp = 4;
inline constexpr uint32_t Parse = 8;   // the provider's parsed display
inline constexpr uint32_t Hook = 16;
inline constexpr uint32_t Key = 32;
inline constexpr uint32_t Req = 64;    // request to the voice resource
inline constexpr uint32_t Evt = 128;   // event of the voice resource
// The eight bits the grid shows, Eng included (the Port column stands for all of them).
inline constexpr uint32_t AllShown = 255;
} // namespace TspBit

// 2047 also sets 256, 512 and 1024, which no column shows.
inline constexpr uint32_t kTspMaskDefault = 2047;
// What the masks hold before the provider link has loaded them.
inline constexpr uint32_t kTspMaskUnloaded = 0xFFFFFFFFu;
inline constexpr size_t kMaxProviderLines = 512;
// The stored form: the lines' masks in line order, then the engineering mask.
inline constexpr size_t kMaskConfigWords = kMaxProviderLines + 1;
inline constexpr size_t kMaskConfigBytes = kMaskConfigWords * sizeof(uint32_t);
using MaskConfig = std::array<uint32_t, kMaskConfigWords>;
inline constexpr size_t kEngineeringWord = kMaxProviderLines;

inline MaskConfig filledMaskConfig(uint32_t value)
{
    MaskConfig config;
    config.fill(value);
    return config;
}

// Bits of the board's trace mask.
namespace BoardBit {
inline constexpr uint32_t Disp = 1;
inline constexpr uint32_t Lamp = 2;
inline constexpr uint32_t Ring = 4;
inline constexpr uint32_t Hook = 8;
inline constexpr uint32_t Key = 16;
inline constexpr uint32_t Link = 32;
inline constexpr uint32_t Inter = 64;
inline constexpr uint32_t Eng = 0x08000000;
} // namespace BoardBit

// Disp to Link: neither Inter nor Eng.
inline constexpr uint32_t kBoardMaskDefault = 63;

struct BoardMaskEntry {
    uint16_t channel = 0;
    uint32_t mask = 0;
};

// One entry per board channel found; a resize clears the new entries, as the table always did.
using BoardMaskTable = std::vector<BoardMaskEntry>;

} // namespace admin::trace
