#pragma once

// The board-wide handlers the two board queues run: implemented by the device, which owns the
// board's memory, bridge and state.

#include "platform/kernel/Irp.h"

namespace platform::kernel {
class DeviceObject;
}

namespace driver::core {

class BoardHandlers {
public:
    virtual ~BoardHandlers() = default;
    // An information request, in a work item: fills the output, sets the information, gives
    // the final status.
    virtual platform::kernel::NtStatus runInfoHandler(platform::kernel::Irp& irp) = 0;
    // Hands a kept flash write to the board; false when the board cannot take it now.
    virtual bool startFlashWrite(platform::kernel::Irp& irp) = 0;
    // An initialisation step: STATUS_PENDING while the board works on it, else the final status
    // (information set).
    virtual platform::kernel::NtStatus runInitHandler(platform::kernel::Irp& irp) = 0;
    virtual platform::kernel::DeviceObject* deviceObject() = 0;
};

} // namespace driver::core
