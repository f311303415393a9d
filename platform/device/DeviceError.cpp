/*
 * Translates kernel statuses into client error codes, first through a table of listed statuses and
 * then, for the rest, by severity alone, so every input gets an answer.
 */
#include "platform/device/DeviceError.h"

namespace platform::device {

using base::ErrorCode;
using namespace platform::kernel;

ErrorCode errorFromNtStatus(NtStatus status)
{
    // The table comes before the severity test because STATUS_PENDING (0x103) has success
    // severity: without its own case it would come back as Success, and a request still in flight
    // would look finished. Several statuses share one code, so the original status can't be
    // recovered from the result.
    switch (status) {
    case STATUS_SUCCESS: return ErrorCode::Success;
    case STATUS_PENDING: return ErrorCode::IoPending;
    case STATUS_CANCELLED: return ErrorCode::OperationAborted;
    case STATUS_DEVICE_BUSY: return ErrorCode::Busy;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING: return ErrorCode::AccessDenied;
    case STATUS_INVALID_PARAMETER:
    case STATUS_INVALID_BUFFER_SIZE: return ErrorCode::InvalidParameter;
    case STATUS_BUFFER_TOO_SMALL: return ErrorCode::InsufficientBuffer;
    case STATUS_BUFFER_OVERFLOW: return ErrorCode::MoreData;
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_OBJECT_NAME_NOT_FOUND: return ErrorCode::FileNotFound;
    case STATUS_DEVICE_DOES_NOT_EXIST: return ErrorCode::DeviceNotConnected;
    case STATUS_OBJECT_NAME_INVALID: return ErrorCode::InvalidName;
    case STATUS_OBJECT_NAME_COLLISION: return ErrorCode::AlreadyExists;
    case STATUS_INVALID_HANDLE: return ErrorCode::InvalidHandle;
    case STATUS_NOT_IMPLEMENTED:
    case STATUS_INVALID_DEVICE_REQUEST: return ErrorCode::InvalidFunction;
    case STATUS_NO_MEMORY: return ErrorCode::NotEnoughMemory;
    case STATUS_INSUFFICIENT_RESOURCES: return ErrorCode::NoSystemResources;
    case STATUS_DEVICE_NOT_READY: return ErrorCode::NotReady;
    case STATUS_IO_TIMEOUT: return ErrorCode::SemTimeout;
    case STATUS_NOT_SUPPORTED: return ErrorCode::NotSupported;
    case STATUS_NO_MORE_ENTRIES: return ErrorCode::NoMoreItems;
    default: break;
    }
    // Any other success or informational status is still success to the caller.
    if (ntSuccess(status))
        return ErrorCode::Success;
    // Unlisted warnings end here together with the errors, since ntSuccess holds only for success
    // and informational severities.
    return ErrorCode::GenFailure;
}

} // namespace platform::device
