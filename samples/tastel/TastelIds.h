#pragma once

// The identity of the keypad control, the same in the control and in its host: the type
// library, the class, its two interfaces and the dispatch identifiers of its members and events.
// Constants only.

#include <cstdint>

namespace tastel::ids {

inline constexpr const char* kProgId = "Tastel.Keypad";
inline constexpr const char* kLibid = "{7B61C2A4-3E08-4F5D-A1C9-2D84E6F05A10}";
inline constexpr const char* kKeypadClsid = "{7B61C2A4-3E08-4F5D-A1C9-2D84E6F05A11}";
// _Keypad, the control's default (dual) interface.
inline constexpr const char* kKeypadIid = "{7B61C2A4-3E08-4F5D-A1C9-2D84E6F05A12}";
// __Keypad, its events.
inline constexpr const char* kKeypadEventsIid = "{7B61C2A4-3E08-4F5D-A1C9-2D84E6F05A13}";

namespace dispid {
// _Keypad
inline constexpr int32_t kKeypadState = 0x68030000; // read-write Boolean
inline constexpr int32_t kAppkey = 0x68030001;      // write-only
inline constexpr int32_t kSoftKey = 0x68030002;     // write-only
inline constexpr int32_t kKeypad = 0x68030003;      // write-only
inline constexpr int32_t kFixedKey = 0x68030004;    // write-only
inline constexpr int32_t kShowPhone = 0x60030005;   // method (Ptype)
// __Keypad
inline constexpr int32_t kKeypress = 1; // (Key as text)
inline constexpr int32_t kApppress = 2; // (App as text)
} // namespace dispid

} // namespace tastel::ids
