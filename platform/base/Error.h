#pragma once

// The one error vocabulary of the stand-ins: the Windows error numbers the system shows or
// tests for, with their system message texts. Every stand-in reports its failures as these,
// both as Result errors and as the calling thread's last error.

#include <cstdint>
#include <string>

#include "platform/base/Export.h"

namespace platform::base {

enum class ErrorCode : uint32_t {
    Success = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotEnoughMemory = 8,
    InvalidData = 13,
    OutOfMemory = 14,
    NotSameDevice = 17,
    NotReady = 21,
    WriteFault = 29,
    ReadFault = 30,
    GenFailure = 31,
    SharingViolation = 32,
    HandleEof = 38,
    NotSupported = 50,
    FileExists = 80,
    InvalidParameter = 87,
    BrokenPipe = 109,
    BufferOverflow = 111,
    DiskFull = 112,
    CallNotImplemented = 120,
    SemTimeout = 121,
    InsufficientBuffer = 122,
    InvalidName = 123,
    ModNotFound = 126,
    ProcNotFound = 127,
    DirNotEmpty = 145,
    Busy = 170,
    AlreadyExists = 183,
    EnvVarNotFound = 203,
    BadPipe = 230,
    PipeBusy = 231,
    NoData = 232,
    PipeNotConnected = 233,
    MoreData = 234,
    WaitTimeout = 258,
    NoMoreItems = 259,
    NotOwner = 288,
    TooManyPosts = 298,
    PipeConnected = 535,
    PipeListening = 536,
    OperationAborted = 995,
    IoIncomplete = 996,
    IoPending = 997,
    NoAccess = 998,
    BadDb = 1009,
    BadKey = 1010,
    CantOpen = 1011,
    CantRead = 1012,
    CantWrite = 1013,
    RegistryCorrupt = 1015,
    RegistryIoFailed = 1016,
    KeyDeleted = 1018,
    KeyHasChildren = 1020,
    DependentServicesRunning = 1051,
    InvalidServiceControl = 1052,
    ServiceRequestTimeout = 1053,
    ServiceNoThread = 1054,
    ServiceDatabaseLocked = 1055,
    ServiceAlreadyRunning = 1056,
    InvalidServiceAccount = 1057,
    ServiceDisabled = 1058,
    CircularDependency = 1059,
    ServiceDoesNotExist = 1060,
    ServiceCannotAcceptCtrl = 1061,
    ServiceNotActive = 1062,
    ExceptionInService = 1064,
    ServiceSpecificError = 1066,
    ProcessAborted = 1067,
    ServiceDependencyFail = 1068,
    ServiceMarkedForDelete = 1072,
    ServiceExists = 1073,
    DeviceNotConnected = 1167,
    NotFound = 1168,
    InvalidWindowHandle = 1400,
    ConnectionRefused = 1225,
    Retry = 1237,
    NoSystemResources = 1450,
    Timeout = 1460,
    InvalidDataType = 1804,
    ResourceDataNotFound = 1812,
    ResourceTypeNotFound = 1813,
    ResourceNameNotFound = 1814,
};

// The system message text of an error, as the system's message table gives it (ending with a
// full stop, no line break). Unknown numbers give "Unknown error <n>.".
QLPC_EXPORT std::string systemMessage(uint32_t code);
inline std::string systemMessage(ErrorCode code) { return systemMessage(static_cast<uint32_t>(code)); }

// The calling thread's last error, as the Win32-style stand-ins set it.
QLPC_EXPORT uint32_t lastError();
QLPC_EXPORT void setLastError(uint32_t code);
inline void setLastError(ErrorCode code) { setLastError(static_cast<uint32_t>(code)); }

// Maps an errno value of a failed Linux call onto the nearest error number.
QLPC_EXPORT ErrorCode errorFromErrno(int err);

} // namespace platform::base
