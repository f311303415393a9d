/*
 * Runs board-wide requests along two paths. Ordinary ones go to a work item that calls the handler
 * and finishes them. A flash write or second test request is parked in m_current with a cancel
 * routine armed, and holds the queue until the board's answer, a cancel, a file cleanup or, for
 * flash writes, a reset takes it. Whoever clears the cancel routine owns the request and completes
 * it after dropping the locks. Where both locks are needed, the cancel lock comes before the queue
 * lock.
 */
#include "driver/core/BoardInfoIRPQueue.h"

#include <cstring>

#include "driver/include/TovexIoctl.h"
#include "platform/kernel/WorkItem.h"

namespace driver::core {

using namespace platform::kernel;

// Ends the queue's current request and lets the following one start, so call it without locks and
// leave the request alone afterwards.
void BoardInfoIRPQueue::finish(Irp& irp, NtStatus status)
{
    irp.setStatus(status);
    if (status != STATUS_SUCCESS)
        irp.setInformation(0);
    next(&irp);
}

void BoardInfoIRPQueue::startIo(Irp& irp)
{
    const uint32_t code = irp.ioControlCode();
    if (code == IOCTL_TOVEX_WR_FLASH || code == IOCTL_TOVEX_TEST2) {
        IssueCommand(irp);
        return;
    }
    std::shared_ptr<WorkItem> item = WorkItem::allocate(m_handlers.deviceObject());
    if (!item) {
        finish(irp, STATUS_NO_MEMORY);
        return;
    }
    // The request is captured by reference: the queue does not advance until DoCommand finishes
    // it.
    item->queue([this, &irp] { DoCommand(irp); }, m_handlers.workQueue());
}

void BoardInfoIRPQueue::DoCommand(Irp& irp)
{
    irp.setInformation(0);
    finish(irp, m_handlers.runInfoHandler(irp));
}

void BoardInfoIRPQueue::IssueCommand(Irp& irp)
{
    const bool flashWrite = irp.ioControlCode() == IOCTL_TOVEX_WR_FLASH;
    NtStatus status = STATUS_SUCCESS;
    if (flashWrite) {
        // The data is copied while the request is only the queue's current one: no cancel can
        // complete it (and free its buffer) during the copy.
        {
            // A cancelled write may still be running on the board, so new data must not be sent
            // over it. The later test under both locks decides.
            SpinLockGuard lock(queueLock());
            if (m_busy)
                status = STATUS_DEVICE_BUSY;
        }
        if (status == STATUS_SUCCESS && !m_handlers.prepareFlashWrite(irp))
            status = STATUS_DEVICE_NOT_READY;
    }
    if (status == STATUS_SUCCESS) {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        if (m_busy)
            status = STATUS_DEVICE_BUSY;
        else if (!irp.armCancel(this))
            status = STATUS_CANCELLED;
        else {
            m_current = &irp;
            // A second test request leaves busy false, so cancelling it leaves nothing to wait
            // for.
            m_busy = flashWrite;
            // Kept before the board is told, so that its answer always finds the request; told
            // under the locks, so that a cancel either comes first and the board is never told,
            // or after and the board's answer finds the queue busy.
            if (flashWrite)
                m_handlers.ringFlashWrite();
        }
    }
    if (status != STATUS_SUCCESS)
        finish(irp, status);
}

void BoardInfoIRPQueue::ProcessResponse(uint32_t value)
{
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        // Cleared even when no request is left, because a cancelled flash write keeps busy set
        // until this answer.
        m_busy = false;
        if (m_current && m_current->setCancelRoutine(nullptr) != nullptr) {
            irp = m_current;
            m_current = nullptr;
        }
    }
    if (!irp)
        return;
    // Lowest byte first whatever the host order: 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[sizeof(uint32_t)] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(irp->systemBuffer(), bytes, sizeof(bytes));
    irp->setStatus(STATUS_SUCCESS);
    irp->setInformation(sizeof(bytes));
    next(irp);
}

void BoardInfoIRPQueue::BoardReset()
{
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        m_busy = false;
        if (m_current && m_current->ioControlCode() == IOCTL_TOVEX_WR_FLASH
            && m_current->setCancelRoutine(nullptr) != nullptr) {
            irp = m_current;
            m_current = nullptr;
        }
    }
    if (irp)
        finish(*irp, STATUS_CANCELLED);
}

bool BoardInfoIRPQueue::busyFlag() const
{
    SpinLockGuard lock(const_cast<BoardInfoIRPQueue*>(this)->queueLock());
    return m_busy;
}

void BoardInfoIRPQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    bool mine = false;
    {
        SpinLockGuard lock(queueLock());
        if (m_current == &irp) {
            m_current = nullptr; // a cancelled flash write leaves busy set until the board answers
            mine = true;
        }
    }
    // A request that is not the parked one belongs to the base class, which gets the guard still
    // locked.
    if (!mine) {
        DriverQueue::cancelIrp(irp, cancelGuard);
        return;
    }
    // Unlock first: finishing starts the next request, whose IssueCommand may take the cancel lock
    // itself.
    cancelGuard.unlock();
    finish(irp, STATUS_CANCELLED);
}

void BoardInfoIRPQueue::cleanUp(FileObject* file)
{
    // The base cleanup comes before the parked request is released, since finishing that one
    // starts the next queued request.
    DriverQueue::cleanUp(file);
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        if (m_current && (!file || m_current->fileObject() == file) && m_current->setCancelRoutine(nullptr)) {
            irp = m_current;
            m_current = nullptr;
        }
    }
    if (irp)
        finish(*irp, STATUS_CANCELLED);
}

} // namespace driver::core
