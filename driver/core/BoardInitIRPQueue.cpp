/*
 * Starts one boot step at a time and completes it with the board's next init event. While
 * runInitHandler runs, a step is marked only by m_busy; once parked it is also held in m_current
 * with a cancel routine armed. An event that arrives during the handler is stored in m_kept and
 * collected before parking, so the answer is not lost. Parking lets the queue move on, which is
 * how a later request can reach IssueCommand to be refused or, if it is a reset, to take over.
 */
#include "driver/core/BoardInitIRPQueue.h"

#include <cstring>

namespace driver::core {

using namespace platform::kernel;

namespace {
void writeU32(Irp& irp, uint32_t value)
{
    const uint8_t bytes[sizeof(uint32_t)] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(irp.systemBuffer(), bytes, sizeof(bytes));
}
} // namespace

// Codes without a case pass through unchanged; kInitResult7 is the one named code that becomes 0.
uint32_t BoardInitIRPQueue::MapEvent(uint32_t code)
{
    switch (code) {
    case kInitProgress: return 3;
    case kInitProgress2: return 4;
    case kInitApplicationRunning: return 5;
    case kInitResult6: return 6;
    case kInitResult7: return 0;
    case kInitResult8: return 9;
    default: return code;
    }
}

// The control code picks the answer's shape: a reset gets the whole event, logic programming only
// data1, an application start the mapped code. Any other request has nothing written and gets
// length 0.
uint32_t BoardInitIRPQueue::FormatEventData(Irp& irp, uint32_t code, uint32_t data1, uint32_t data2)
{
    switch (irp.ioControlCode()) {
    case IOCTL_TOVEX_RESET_BOARD: {
        const std::vector<uint8_t> bytes = TOVEX_INIT_EVENT{code, data1, data2}.encode();
        std::memcpy(irp.systemBuffer(), bytes.data(), bytes.size());
        return static_cast<uint32_t>(bytes.size());
    }
    case IOCTL_TOVEX_PROGRAM_FPGA: writeU32(irp, data1); return sizeof(uint32_t);
    case IOCTL_TOVEX_START_MICRO: writeU32(irp, MapEvent(code)); return sizeof(uint32_t);
    default: return 0;
    }
}

void BoardInitIRPQueue::IssueCommand(Irp& irp)
{
    if (irp.ioControlCode() == IOCTL_TOVEX_RESET_BOARD) {
        // A reset overrides a pending step.
        Irp* pending = nullptr;
        {
            CancelGuard cancel(cancelLock());
            SpinLockGuard lock(queueLock());
            if (m_current && m_current->setCancelRoutine(nullptr) != nullptr) {
                pending = m_current;
                m_current = nullptr;
            }
            // Cleared even without a pending step: a cancelled one leaves busy set until its
            // event, and that must not block a reset.
            m_busy = false;
        }
        // Completed directly, not through next: the queue moved on when this step was parked, and
        // its current request is now the reset.
        if (pending)
            pending->complete(STATUS_CANCELLED, 0);
    }

    NtStatus status = STATUS_SUCCESS;
    {
        SpinLockGuard lock(queueLock());
        if (m_current || m_busy)
            status = STATUS_DEVICE_BUSY;
        else {
            // Drops an event left over from an earlier step, such as the answer to a cancelled
            // one. This must precede the handler, or it could wipe out this step's own answer.
            m_eventKept = false;
            m_busy = true;
        }
    }
    if (status == STATUS_SUCCESS) {
        irp.setInformation(0);
        // No lock is held here, so ProcessEvent can run before the handler returns.
        status = m_handlers.runInitHandler(irp);
    }

    if (status == STATUS_PENDING) {
        bool answered = false;
        bool kept = false;
        {
            CancelGuard cancel(cancelLock());
            SpinLockGuard lock(queueLock());
            if (m_eventKept) {
                // The board answered while the handler ran.
                m_eventKept = false;
                irp.setInformation(FormatEventData(irp, m_kept.code, m_kept.data1, m_kept.data2));
                answered = true;
            } else if (irp.armCancel(this)) {
                m_current = &irp;
                kept = true;
            } else {
                m_busy = false;
            }
        }
        if (kept) {
            // Lets the queue go on without completing anything; the parked step is completed later
            // by whoever takes it.
            next(nullptr);
            return;
        }
        status = answered ? STATUS_SUCCESS : STATUS_CANCELLED;
    } else if (status != STATUS_DEVICE_BUSY) {
        SpinLockGuard lock(queueLock());
        m_busy = false;
    }
    irp.setStatus(status);
    if (status != STATUS_SUCCESS)
        irp.setInformation(0);
    next(&irp);
}

void BoardInitIRPQueue::ProcessEvent(uint32_t code, uint32_t data1, uint32_t data2)
{
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        m_busy = false;
        if (m_current && m_current->setCancelRoutine(nullptr) != nullptr) {
            irp = m_current;
            m_current = nullptr;
        } else {
            // No step could be taken: either its handler is still running and will look here, or
            // it was cancelled and the next step discards this.
            m_kept = {code, data1, data2};
            m_eventKept = true;
        }
    }
    if (irp)
        irp->complete(STATUS_SUCCESS, FormatEventData(*irp, code, data1, data2));
}

bool BoardInitIRPQueue::hasPendingStep() const
{
    SpinLockGuard lock(const_cast<BoardInitIRPQueue*>(this)->queueLock());
    return m_current != nullptr;
}

void BoardInitIRPQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    bool mine = false;
    {
        SpinLockGuard lock(queueLock());
        if (m_current == &irp) {
            // Busy stays set, as the board is still working on the step: until its event, other
            // steps are refused and only a reset gets through.
            m_current = nullptr;
            mine = true;
        }
    }
    if (!mine) {
        DriverQueue::cancelIrp(irp, cancelGuard);
        return;
    }
    cancelGuard.unlock();
    irp.complete(STATUS_CANCELLED, 0);
}

void BoardInitIRPQueue::cleanUp(FileObject* file)
{
    DriverQueue::cleanUp(file);
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        // A null file matches any request. A null result from setCancelRoutine means a cancel
        // already owns the step, so it is left to cancelIrp.
        if (m_current && (!file || m_current->fileObject() == file) && m_current->setCancelRoutine(nullptr)) {
            irp = m_current;
            m_current = nullptr;
        }
    }
    if (irp)
        irp->complete(STATUS_CANCELLED, 0);
}

} // namespace driver::core
