#pragma once

// Routines queued to a thread, run during that thread's alertable waits (see Wait.h). Every
// thread has one queue, made on first use; I/O completion and timer routines capture the queue
// of the thread that started them (currentApcQueue()) and are queued to it when they are due.
// When the thread ends its queue closes: what is still queued is dropped and later posts fail.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/WaitableObject.h"

namespace platform::base {

class QLPC_EXPORT ApcQueue {
public:
    using Routine = std::function<void()>;

    static Result<std::shared_ptr<ApcQueue>> create();
    ~ApcQueue();
    ApcQueue(const ApcQueue&) = delete;
    ApcQueue& operator=(const ApcQueue&) = delete;

    // False once the queue is closed.
    bool post(Routine routine);
    // As post(), giving a ticket (0 once closed) with which a routine not yet run is withdrawn.
    uint64_t postWithdrawable(Routine routine);
    void withdraw(uint64_t ticket);
    // Runs what was queued so far, in order; gives how many ran. The owning thread calls this.
    size_t runAll();
    void close();
    bool isClosed() const;
    // Readable while routines are queued.
    int pollFd() const { return m_signal.fd(); }

private:
    ApcQueue() = default;

    mutable std::mutex m_lock;
    struct Queued {
        uint64_t ticket;
        Routine routine;
    };
    std::deque<Queued> m_routines;
    uint64_t m_lastTicket = 0;
    bool m_closed = false;
    SignalFd m_signal;
};

// The calling thread's queue; nullptr only when no descriptor could be had for it.
QLPC_EXPORT std::shared_ptr<ApcQueue> currentApcQueue();

// Fails with InvalidHandle once the target thread has ended.
QLPC_EXPORT Status queueUserRoutine(const std::shared_ptr<ApcQueue>& target, ApcQueue::Routine routine);

} // namespace platform::base
