#include "platform/kernel/DriverQueue.h"

#include <algorithm>
#include <vector>

namespace platform::kernel {

DriverQueue::DriverQueue() = default;
DriverQueue::~DriverQueue() = default;

void DriverQueue::setWaitingLimit(size_t limit)
{
    SpinLockGuard lock(m_lock);
    m_waitingLimit = limit;
}

NtStatus DriverQueue::queue(Irp& irp)
{
    irp.setStatus(STATUS_PENDING);
    bool start = false;
    bool full = false;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(m_lock);
        if (m_busy && m_waitingLimit != 0 && m_waiting.size() >= m_waitingLimit) {
            full = true;
        } else if (m_busy) {
            if (irp.armCancel(this)) {
                m_waiting.push_back(&irp);
                return STATUS_PENDING;
            }
        } else if (!irp.cancelled()) {
            m_busy = true;
            m_current = &irp;
            m_inStartIo = true;
            m_nextDue = false;
            start = true;
        }
    }
    if (full)
        irp.complete(STATUS_INSUFFICIENT_RESOURCES, 0);
    else if (start)
        runFrom(&irp);
    else
        irp.complete(STATUS_CANCELLED, 0); // cancelled before it could wait
    return STATUS_PENDING;
}

void DriverQueue::runFrom(Irp* first)
{
    // Entered with m_inStartIo set for `first`.
    Irp* irp = first;
    while (irp) {
        startIo(*irp);
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(m_lock);
        if (!m_nextDue) {
            m_inStartIo = false;
            return;
        }
        m_nextDue = false;
        irp = dequeueLocked();
        m_current = irp;
        if (!irp) {
            m_busy = false;
            m_inStartIo = false;
        }
    }
}

Irp* DriverQueue::dequeueLocked()
{
    while (!m_waiting.empty()) {
        Irp* irp = m_waiting.front();
        m_waiting.pop_front();
        // Under the cancel lock no cancel can be half way: a queued request still has us as
        // its routine unless it was completed as cancelled already.
        if (irp->setCancelRoutine(nullptr) != nullptr)
            return irp;
    }
    return nullptr;
}

void DriverQueue::next(Irp* done)
{
    if (done)
        done->complete();
    Irp* irp = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(m_lock);
        if (m_inStartIo) {
            m_nextDue = true;
            return;
        }
        irp = dequeueLocked();
        m_current = irp;
        if (!irp) {
            m_busy = false;
            return;
        }
        m_inStartIo = true;
        m_nextDue = false;
    }
    runFrom(irp);
}

Irp* DriverQueue::current() const
{
    SpinLockGuard lock(m_lock);
    return m_current;
}

bool DriverQueue::busy() const
{
    SpinLockGuard lock(m_lock);
    return m_busy;
}

size_t DriverQueue::queuedCount() const
{
    SpinLockGuard lock(m_lock);
    return m_waiting.size();
}

bool DriverQueue::removeQueued(Irp& irp)
{
    SpinLockGuard lock(m_lock);
    auto it = std::find(m_waiting.begin(), m_waiting.end(), &irp);
    if (it == m_waiting.end())
        return false;
    m_waiting.erase(it);
    return true;
}

void DriverQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    const bool removed = removeQueued(irp);
    cancelGuard.unlock();
    if (removed)
        irp.complete(STATUS_CANCELLED, 0);
}

void DriverQueue::cleanUp(FileObject* file)
{
    std::vector<Irp*> cancelled;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(m_lock);
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            Irp* irp = *it;
            if ((file == nullptr || irp->fileObject() == file) && irp->setCancelRoutine(nullptr) != nullptr) {
                cancelled.push_back(irp);
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Irp* irp : cancelled)
        irp->complete(STATUS_CANCELLED, 0);
}

} // namespace platform::kernel
