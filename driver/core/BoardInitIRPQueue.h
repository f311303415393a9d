#pragma once

// The board initialisation queue: the boot code's three steps (reset, program the logic, start
// the application). A step stays pending until the board's next init event; one step at a time
// (a second is refused busy), except that a reset overrides a pending step.

#include <cstdint>

#include "driver/core/BoardHandlers.h"
#include "driver/include/TovexIoctl.h"
#include "platform/kernel/DriverQueue.h"

namespace driver::core {

class BoardInitIRPQueue final : public platform::kernel::DriverQueue {
public:
    explicit BoardInitIRPQueue(BoardHandlers& handlers) : m_handlers(handlers) {}

    // An init event, after the device has applied its effects on the board state.
    void ProcessEvent(uint32_t code, uint32_t data1, uint32_t data2);

    // The answer length; the answer is written at the start of the request's buffer.
    static uint32_t FormatEventData(platform::kernel::Irp& irp, uint32_t code, uint32_t data1, uint32_t data2);
    static uint32_t MapEvent(uint32_t code);

    bool hasPendingStep() const;

    void cleanUp(platform::kernel::FileObject* file) override;
    void cancelIrp(platform::kernel::Irp& irp, platform::kernel::CancelGuard& cancelGuard) override;

protected:
    void startIo(platform::kernel::Irp& irp) override { IssueCommand(irp); }
    void IssueCommand(platform::kernel::Irp& irp);

private:
    BoardHandlers& m_handlers;
    platform::kernel::Irp* m_current = nullptr;
    bool m_busy = false;
    bool m_eventKept = false;
    TOVEX_INIT_EVENT m_kept;
};

} // namespace driver::core
