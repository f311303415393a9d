#pragma once

// The Win32 error a client of a device sees for the NTSTATUS its request completed with, as the
// system's status-to-error table gives it for the statuses the board driver uses.

#include "platform/base/Error.h"
#include "platform/base/Export.h"
#include "platform/kernel/Status.h"

namespace platform::device {

QLPC_EXPORT base::ErrorCode errorFromNtStatus(kernel::NtStatus status);

} // namespace platform::device
