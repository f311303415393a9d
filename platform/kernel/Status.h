#pragma once

// Completion statuses of requests, as the driver reports them. The two top bits give the class:
// 00 success, 01 informational, 10 warning, 11 error. The client layer treats warnings as
// failures (no data is copied back for an error, but a warning is still not success).

#include <cstdint>

namespace platform::kernel {

using NtStatus = uint32_t;

constexpr NtStatus STATUS_SUCCESS = 0x00000000;
constexpr NtStatus STATUS_PENDING = 0x00000103;
constexpr NtStatus STATUS_DEVICE_BUSY = 0x80000011;
constexpr NtStatus STATUS_BUFFER_OVERFLOW = 0x80000005;
constexpr NtStatus STATUS_NO_MORE_ENTRIES = 0x8000001A;
constexpr NtStatus STATUS_UNSUCCESSFUL = 0xC0000001;
constexpr NtStatus STATUS_NOT_IMPLEMENTED = 0xC0000002;
constexpr NtStatus STATUS_INVALID_HANDLE = 0xC0000008;
constexpr NtStatus STATUS_INVALID_PARAMETER = 0xC000000D;
constexpr NtStatus STATUS_NO_SUCH_DEVICE = 0xC000000E;
constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;
constexpr NtStatus STATUS_NO_MEMORY = 0xC0000017;
constexpr NtStatus STATUS_ACCESS_DENIED = 0xC0000022;
constexpr NtStatus STATUS_BUFFER_TOO_SMALL = 0xC0000023;
constexpr NtStatus STATUS_OBJECT_NAME_INVALID = 0xC0000033;
constexpr NtStatus STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
constexpr NtStatus STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
constexpr NtStatus STATUS_DEVICE_NOT_READY = 0xC00000A3;
constexpr NtStatus STATUS_IO_TIMEOUT = 0xC00000B5;
constexpr NtStatus STATUS_NOT_SUPPORTED = 0xC00000BB;
constexpr NtStatus STATUS_CANCELLED = 0xC0000120;
constexpr NtStatus STATUS_DELETE_PENDING = 0xC0000056;
constexpr NtStatus STATUS_INVALID_BUFFER_SIZE = 0xC0000206;
constexpr NtStatus STATUS_DEVICE_DOES_NOT_EXIST = 0xC00000C0;

enum class StatusClass : uint32_t { Success = 0, Informational = 1, Warning = 2, Error = 3 };

constexpr unsigned kStatusClassShift = 30;

constexpr StatusClass statusClass(NtStatus status)
{
    return static_cast<StatusClass>(status >> kStatusClassShift);
}
// NT_SUCCESS: success and informational statuses.
constexpr bool ntSuccess(NtStatus status)
{
    return statusClass(status) == StatusClass::Success || statusClass(status) == StatusClass::Informational;
}
constexpr bool ntInformation(NtStatus status) { return statusClass(status) == StatusClass::Informational; }
constexpr bool ntWarning(NtStatus status) { return statusClass(status) == StatusClass::Warning; }
constexpr bool ntError(NtStatus status) { return statusClass(status) == StatusClass::Error; }

} // namespace platform::kernel
