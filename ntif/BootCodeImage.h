#pragma once

// The boot code file as the flash download checks it before a byte goes to the board: the code
// followed by an 8-byte trailer {magic "QLBC", CRC-32 of the code}, the same trailer the board's
// boot code checks at each self-test. A board whose boot flash took a spoilt image fails every
// self-test afterwards, so a file whose trailer does not hold is never written.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ntif {

constexpr uint32_t kBootCodeTrailerMagic = 0x43424C51; // "QLBC"
constexpr size_t kBootCodeTrailerBytes = 8;
// The board's whole flash: no boot code file can be larger.
constexpr size_t kMaxBootCodeBytes = 1024 * 1024;

// CRC-32 (the reflected 0xEDB88320 polynomial), as the boot code computes it.
uint32_t bootCodeChecksum(std::span<const uint8_t> bytes);

// Whether the image ends with an intact trailer over its code.
bool bootCodeIntact(std::span<const uint8_t> image);

} // namespace ntif
