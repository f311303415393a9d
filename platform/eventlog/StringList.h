#pragma once

// The stored form of an entry's insertion strings: a u32 count, then for each string a u32
// byte length and its UTF-8 bytes, all little-endian. The log file is outside input to every
// reader, so decoding checks each length against what is left.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::eventlog {

QLPC_EXPORT std::vector<uint8_t> encodeStrings(const std::vector<std::string>& strings);

// InvalidData when the bytes are truncated, carry trailing bytes, or claim more strings than an
// entry may hold.
QLPC_EXPORT base::Result<std::vector<std::string>> decodeStrings(std::span<const uint8_t> bytes);

} // namespace platform::eventlog
