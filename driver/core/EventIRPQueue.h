#pragma once

// A channel's event queue: one waiting get-event request, completed by the next event of its
// kind; while nobody waits the events go to the channel's ring. A second waiter is refused with
// STATUS_DEVICE_BUSY.

#include "driver/core/HWEventQueue.h"
#include "platform/kernel/DriverQueue.h"

namespace driver::core {

class EventIRPQueue : public platform::kernel::DriverQueue {
public:
    // An event record of this queue's kind, from the event DPCs.
    void ProcessEvent(const BoardRecord& record);
    // Completes the waiter (if any) with STATUS_CANCELLED.
    void StopEvent();
    bool hasWaiter() const;

    void cleanUp(platform::kernel::FileObject* file) override;
    void cancelIrp(platform::kernel::Irp& irp, platform::kernel::CancelGuard& cancelGuard) override;

protected:
    void startIo(platform::kernel::Irp& irp) override { IssueWait(irp); }
    void IssueWait(platform::kernel::Irp& irp);

    // With the queue lock held: answers `irp` from the ring (output and information set);
    // false when the ring is empty.
    virtual bool answerFromRing(platform::kernel::Irp& irp) = 0;
    virtual void addToRing(const BoardRecord& record) = 0;
    // Writes the answer for `record` into `irp` (output and information).
    virtual void answer(platform::kernel::Irp& irp, const BoardRecord& record) = 0;

private:
    // With the queue lock held: takes the waiter out of cancellation; null when there is none
    // (or a cancel owns it already).
    platform::kernel::Irp* takeWaiterLocked(platform::kernel::FileObject* file, bool anyFile);

    platform::kernel::Irp* m_waiter = nullptr;
};

class CallControlEventIRPQueue final : public EventIRPQueue {
public:
    explicit CallControlEventIRPQueue(HWCallControlEventQueue& ring) : m_ring(ring) {}

protected:
    bool answerFromRing(platform::kernel::Irp& irp) override;
    void addToRing(const BoardRecord& record) override { m_ring.Add(record); }
    void answer(platform::kernel::Irp& irp, const BoardRecord& record) override;

private:
    HWCallControlEventQueue& m_ring;
};

class TraceEventIRPQueue final : public EventIRPQueue {
public:
    explicit TraceEventIRPQueue(HWTraceEventQueue& ring) : m_ring(ring) {}

protected:
    bool answerFromRing(platform::kernel::Irp& irp) override;
    void addToRing(const BoardRecord& record) override { m_ring.Add(record); }
    void answer(platform::kernel::Irp& irp, const BoardRecord& record) override;

private:
    HWTraceEventQueue& m_ring;
};

} // namespace driver::core
