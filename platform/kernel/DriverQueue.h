#pragma once

// A driver-managed request queue: requests wait in FIFO order and the queue hands them to
// startIo() one at a time. startIo() is called without any lock of the layer held; the request
// it is given is the queue's current one until the driver calls next(). next() completes the
// request it is given (if any) and starts the following one. Called from inside startIo() (or
// while another thread runs startIo()) it only marks that the next request is due: the thread
// in startIo() picks it up when startIo() returns, so a long run of requests completed at once
// is a loop, not a recursion.
//
// Queued requests carry the queue as their cancel routine; cancel() removes one and completes
// it with STATUS_CANCELLED. A derived queue that keeps its current request cancellable
// overrides cancelIrp() for it and calls removeQueued()/cancelQueued() for the others.
// cleanUp(file) cancels the file's queued requests (every request when file is null); derived
// queues extend it for their current request.
//
// Lock order: the cancel lock, then the queue's lock, then whatever ring a derived queue keeps.

#include <deque>
#include <thread>

#include "platform/base/Export.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/SpinLock.h"

namespace platform::kernel {

class FileObject;

class QLPC_EXPORT DriverQueue : public CancelHandler {
public:
    DriverQueue();
    ~DriverQueue() override;
    DriverQueue(const DriverQueue&) = delete;
    DriverQueue& operator=(const DriverQueue&) = delete;

    // Takes the request (marked pending) and starts it when the queue is idle. Returns
    // STATUS_PENDING; a request cancelled before it is queued is completed with
    // STATUS_CANCELLED at once, one that finds the queue holding its limit of waiting requests
    // with STATUS_INSUFFICIENT_RESOURCES.
    NtStatus queue(Irp& irp);
    // How many requests may wait behind the current one (0: no limit, the default).
    void setWaitingLimit(size_t limit);
    // Completes `done` (when given) with the status and information already stored in it, then
    // starts the next request.
    void next(Irp* done);
    // The request that startIo() last received and next() has not yet retired.
    Irp* current() const;
    bool busy() const;
    size_t queuedCount() const;

    virtual void cleanUp(FileObject* file);
    void cancelIrp(Irp& irp, CancelGuard& cancelGuard) override;

protected:
    virtual void startIo(Irp& irp) = 0;

    // Removes a request waiting in the queue; false when it is not there (e.g. it is the
    // current one). Call with the cancel lock held.
    bool removeQueued(Irp& irp);
    // The queue's own lock, for derived queues that guard their current request with it.
    SpinLock& queueLock() { return m_lock; }

private:
    void runFrom(Irp* first);
    // With both locks held: the next request, its cancel routine taken back; null when empty.
    Irp* dequeueLocked();

    mutable SpinLock m_lock;
    std::deque<Irp*> m_waiting;
    size_t m_waitingLimit = 0;
    Irp* m_current = nullptr;
    bool m_busy = false;
    bool m_inStartIo = false;
    bool m_nextDue = false;
};

} // namespace platform::kernel
