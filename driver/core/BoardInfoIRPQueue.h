#pragma once

// The board information queue: board-wide requests one at a time, each handler in a system work
// item. A flash write (and the second test request) stays pending, holding the queue, until the
// board's flash-done doorbell.

#include <cstdint>

#include "driver/core/BoardHandlers.h"
#include "platform/kernel/DriverQueue.h"

namespace driver::core {

class BoardInfoIRPQueue final : public platform::kernel::DriverQueue {
public:
    explicit BoardInfoIRPQueue(BoardHandlers& handlers) : m_handlers(handlers) {}

    // The board's flash-done answer (mailbox 1).
    void ProcessResponse(uint32_t value);
    // A reset: the boot code has lost a flash write in progress. Busy is cleared and a pending
    // flash write completes with STATUS_CANCELLED (a waiting second test request stays).
    void BoardReset();
    bool busyFlag() const;

    void cleanUp(platform::kernel::FileObject* file) override;
    void cancelIrp(platform::kernel::Irp& irp, platform::kernel::CancelGuard& cancelGuard) override;

protected:
    void startIo(platform::kernel::Irp& irp) override;

private:
    void DoCommand(platform::kernel::Irp& irp);
    void IssueCommand(platform::kernel::Irp& irp);
    void finish(platform::kernel::Irp& irp, platform::kernel::NtStatus status);

    BoardHandlers& m_handlers;
    platform::kernel::Irp* m_current = nullptr;
    bool m_busy = false;
};

} // namespace driver::core
