#pragma once

// The registry's vocabulary: hives, value types (their Win32 numbers, which the system's records
// and the stores keep), access rights and the small records that queries give back.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry {

enum class Hive : uint32_t {
    LocalMachine, // HKEY_LOCAL_MACHINE: one store for the whole system
    CurrentUser,  // HKEY_CURRENT_USER: one store per user
    // The protected values: settings that are secrets (an access code, a password), in a store
    // of their own beside the machine's that only root and the administrators' group may read
    // or write. HKEY_LOCAL_MACHINE itself is readable by every user.
    Protected,
};

// Value types keep the Win32 numbers: they are stored as they are and compared by the callers.
enum class ValueType : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
};

// What a handle may do. Write covers setting and deleting values and creating and deleting subkeys.
enum class Access : uint32_t {
    Read = 1,
    Write = 2,
    All = Read | Write,
};

inline bool allows(Access granted, Access wanted)
{
    return (static_cast<uint32_t>(granted) & static_cast<uint32_t>(wanted)) == static_cast<uint32_t>(wanted);
}

// Whether a create found the key or made it (REG_CREATED_NEW_KEY / REG_OPENED_EXISTING_KEY).
enum class Disposition : uint32_t {
    CreatedNewKey = 1,
    OpenedExistingKey = 2,
};

struct ValueInfo {
    ValueType type = ValueType::None;
    uint32_t size = 0; // bytes, exactly as written
};

struct ValueEntry {
    std::string name;
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;
};

// RegQueryInfoKey's counts; lengths are in bytes of the UTF-8 names, without a terminator.
struct KeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLength = 0;
    uint32_t values = 0;
    uint32_t maxValueNameLength = 0;
    uint32_t maxValueLength = 0;
};

// Limits of the Win32 registry, kept so that code written against it meets the same bounds here.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxValueSize = 64u * 1024u * 1024u;

} // namespace platform::registry
