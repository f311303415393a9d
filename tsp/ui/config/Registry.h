#pragma once

// The lines' records in the registry (HKEY_LOCAL_MACHINE): the provider's permanent ID under
// "Software\Tessaro Labs, Inc.\Telephony", each line's "DeviceConfiguration" under its line key.
// Reads open their keys read-only, so any user may read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

namespace tsp::ui::config {

inline constexpr std::string_view kTelephonyKey = "Software\\Tessaro Labs, Inc.\\Telephony";
inline constexpr std::string_view kProviderIdValue = "PermanentProviderID";
inline constexpr std::string_view kLineDevice = "LineDevice";

// The permanent provider ID written at install, or none.
std::optional<uint32_t> permanentProviderId();

// A stored record that can be one: more than 195 bytes and at least its declared size; offset
// 0 becomes the bytes read. None when the key or value is missing or the value is not one.
std::optional<std::vector<uint8_t>> readRecord(std::string_view lineKeyPath);
// Writes the bytes as the key's "DeviceConfiguration" (creating the key).
platform::base::ErrorCode writeRecord(std::string_view lineKeyPath, std::span<const uint8_t> bytes);

// The bytes a record write stores: the declared size (offset 8), bounded by what is held.
std::span<const uint8_t> storedPart(std::span<const uint8_t> record);

// A line key path as a caller's wide text; empty for none.
std::string keyPathOf(const char16_t* keyPath);
// The provider key path in a line key path ("...\Provider2" of "...\Provider2\LineDevice0").
std::optional<std::string> providerKeyOf(std::string_view lineKeyPath);
// The provider's "Company/Version", from the provider key of the line key path, else from the
// installed provider's key.
std::optional<uint32_t> storedVersionWord(std::string_view lineKeyPath);

// The checks of a record handed in for a line: at least the header and its declared size,
// a known version word and a sound record of the kind that word names.
bool soundRecord(std::span<const uint8_t> record);
uint32_t kindOfWord(uint32_t word);

} // namespace tsp::ui::config
