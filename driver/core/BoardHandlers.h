#pragma once

// The board-wide handlers the two board queues run: implemented by the device, which owns the
// board's memory, bridge and state.

#include "platform/kernel/Irp.h"

namespace platform::kernel {
class DeviceObject;
class WorkQueue;
}

namespace driver::core {

class BoardHandlers {
public:
    virtual ~BoardHandlers() = default;
    // An information request, in a work item: fills the output, sets the information, gives
    // the final status.
    virtual platform::kernel::NtStatus runInfoHandler(platform::kernel::Irp& irp) = 0;
    // A flash write in two steps: its data and parameters go to the board first, while the
    // request cannot be cancelled yet (false when the board cannot take it now); the board is
    // told to write only once the request is kept, and only while it still is.
    virtual bool prepareFlashWrite(platform::kernel::Irp& irp) = 0;
    virtual void ringFlashWrite() = 0;
    // An initialisation step: STATUS_PENDING while the board works on it, else the final status
    // (information set).
    virtual platform::kernel::NtStatus runInitHandler(platform::kernel::Irp& irp) = 0;
    virtual platform::kernel::DeviceObject* deviceObject() = 0;
    // The device's own worker for its information handlers: one board's slow request never
    // waits for another board's.
    virtual platform::kernel::WorkQueue& workQueue() = 0;
};

} // namespace driver::core
