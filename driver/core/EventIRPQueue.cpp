#include "driver/core/EventIRPQueue.h"

#include <cstring>

namespace driver::core {

using namespace platform::kernel;

namespace {
template<typename Bytes>
void writeAnswer(Irp& irp, const Bytes& bytes)
{
    std::memcpy(irp.systemBuffer(), bytes.data(), bytes.size());
    irp.setStatus(STATUS_SUCCESS);
    irp.setInformation(bytes.size());
}
} // namespace

void EventIRPQueue::IssueWait(Irp& irp)
{
    NtStatus status = STATUS_SUCCESS;
    bool kept = false;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        if (m_waiter)
            status = STATUS_DEVICE_BUSY;
        else if (answerFromRing(irp))
            status = STATUS_SUCCESS;
        else if (!irp.armCancel(this))
            status = STATUS_CANCELLED;
        else {
            m_waiter = &irp;
            kept = true;
        }
    }
    if (kept) {
        // The waiter is kept outside the kit's queue: the next request starts (and, while the
        // waiter is there, is refused busy).
        next(nullptr);
        return;
    }
    if (status != STATUS_SUCCESS) {
        irp.setStatus(status);
        irp.setInformation(0);
    }
    next(&irp);
}

Irp* EventIRPQueue::takeWaiterLocked(FileObject* file, bool anyFile)
{
    if (!m_waiter || (!anyFile && m_waiter->fileObject() != file))
        return nullptr;
    if (m_waiter->setCancelRoutine(nullptr) == nullptr)
        return nullptr; // its cancel routine is on its way and completes it
    Irp* irp = m_waiter;
    m_waiter = nullptr;
    return irp;
}

void EventIRPQueue::ProcessEvent(const BoardRecord& record)
{
    Irp* waiter = nullptr;
    {
        SpinLockGuard lock(queueLock());
        waiter = takeWaiterLocked(nullptr, true);
        if (!waiter)
            addToRing(record);
    }
    if (waiter) {
        answer(*waiter, record);
        waiter->complete();
    }
}

void EventIRPQueue::StopEvent()
{
    Irp* waiter = nullptr;
    {
        SpinLockGuard lock(queueLock());
        waiter = takeWaiterLocked(nullptr, true);
    }
    if (waiter)
        waiter->complete(STATUS_CANCELLED, 0);
}

bool EventIRPQueue::hasWaiter() const
{
    SpinLockGuard lock(const_cast<EventIRPQueue*>(this)->queueLock());
    return m_waiter != nullptr;
}

void EventIRPQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    bool mine = false;
    {
        SpinLockGuard lock(queueLock());
        if (m_waiter == &irp) {
            m_waiter = nullptr;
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

void EventIRPQueue::cleanUp(FileObject* file)
{
    DriverQueue::cleanUp(file);
    Irp* waiter = nullptr;
    {
        SpinLockGuard lock(queueLock());
        waiter = takeWaiterLocked(file, file == nullptr);
    }
    if (waiter)
        waiter->complete(STATUS_CANCELLED, 0);
}

bool CallControlEventIRPQueue::answerFromRing(Irp& irp)
{
    TOVEX_EVENT event;
    if (!m_ring.Remove(event))
        return false;
    writeAnswer(irp, event.encode());
    return true;
}

void CallControlEventIRPQueue::answer(Irp& irp, const BoardRecord& record)
{
    writeAnswer(irp, HWCallControlEventQueue::eventOf(record).encode());
}

bool TraceEventIRPQueue::answerFromRing(Irp& irp)
{
    TOVEX_TRACE_EVENT trace;
    if (!m_ring.Remove(trace))
        return false;
    writeAnswer(irp, trace.encode());
    return true;
}

void TraceEventIRPQueue::answer(Irp& irp, const BoardRecord& record)
{
    writeAnswer(irp, HWTraceEventQueue::traceOf(record).encode());
}

} // namespace driver::core
