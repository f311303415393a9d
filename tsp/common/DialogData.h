#pragma once

// What the provider and its configuration UI exchange through TAPI's UI callback.

#include <cstddef>

#include "platform/tapi/Types.h"

namespace tsp::provider {

// The generic dialog data block (little-endian, UTF-16 texts).
namespace dialogdata {
inline constexpr DWORD kSize = 308;
inline constexpr size_t kOwnerWindow = 4;
inline constexpr size_t kProviderID = 8;
inline constexpr size_t kLineBase = 12;
inline constexpr size_t kPhoneBase = 16;
inline constexpr size_t kRequest = 88;
inline constexpr size_t kNumLines = 92;
inline constexpr size_t kNumPhones = 96;
inline constexpr size_t kValueName = 100;
inline constexpr size_t kString = 202;
inline constexpr size_t kStringTerminator = 302;
inline constexpr size_t kValue = 304;
inline constexpr size_t kMaxChars = 50;

enum Request : DWORD {
    GETPROVIDERID = 1,
    PROVIDERCONFIG = 2,
    PROVIDERINSTALL = 3,
    PROVIDERREMOVE = 4,
    GETPROFILEDWORD = 5,
    GETPROFILESTRING = 6,
    PUTPROFILEDWORD = 7,
    PUTPROFILESTRING = 8,
};
enum ObjectType : DWORD {
    OBJECT_LINE = 1,
    OBJECT_PHONE = 2,
    OBJECT_PROVIDER = 3,
};
} // namespace dialogdata

} // namespace tsp::provider
