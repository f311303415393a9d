#pragma once

// Small helpers shared by the provider's classes: dialable texts, the 8-bit and UTF-16 copies,
// the string resources, and the wrap-safe elapsed-time test of the tick counter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsp::provider {

// True when every character is a digit, '#' or '*' (an empty text too).
bool IsDialableString(std::u16string_view text);

// UTF-16 to 8-bit text: the low byte of each character, terminated; returns the length. Writes
// at most `capacity` bytes with the terminator (nothing when capacity is 0).
size_t WideToNarrow(char* out, size_t capacity, std::u16string_view text);
std::string WideToNarrow(std::u16string_view text);
// 8-bit text to UTF-16: each byte becomes one character.
std::u16string NarrowToWide(std::string_view text);

// The provider's string resources by number; "" for an unknown number.
// The table is compiled into the provider (tsp/provider/Strings.cpp).
enum StringResource : uint32_t {
    IDS_REGISTRY_BASE = 1,        // "Software\Tessaro Labs, Inc.\Telephony\Provider"
    IDS_LINE_DEVICE = 4,          // "LineDevice"
    IDS_LINE_NAME = 5,            // "LineName"
    IDS_DEFAULT_STATION = 10,     // "100"
    IDS_KEYPAD = 11,              // "Keypad"
    IDS_PHONE_DEVICE = 12,        // "PhoneDevice"
    IDS_DEVICE_CONFIGURATION = 13, // "DeviceConfiguration"
    IDS_COMPANY_VERSION = 14,     // "Company/Version"
    IDS_PHONE_NAME = 46,          // "PhoneName"
};
std::string LoadStringResource(uint32_t id);
inline constexpr const char* kLineDeviceKeyName = "LineDevice";

// Whether `timeout` ms have passed since `start` at `now`, all on the 32-bit tick counter, so
// that a counter that wrapped since the start still gives the right answer.
bool TickElapsed(uint32_t start, uint32_t timeout, uint32_t now);

} // namespace tsp::provider
