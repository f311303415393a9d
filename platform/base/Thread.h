#pragma once

// Threads with a waitable handle.
//
// A Thread is signalled once its function has returned, and its exit code is that function's
// result (StillActive until then). There is no forced termination: where the system's code would
// terminate a thread it calls requestStop() (which also sets stopEvent(), for the thread to put
// in its waits), then joins it. A running thread holds a reference to its own Thread, so what the
// handle owns stays alive until the thread has ended even if every other reference is dropped.

#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/ApcQueue.h"
#include "platform/base/Event.h"

namespace platform::base {

// The exit code of a thread that is still running.
constexpr uint32_t kStillActive = 259;

// The calling thread's system-wide id (never 0). The kernel reuses it once the thread has ended.
QLPC_EXPORT uint32_t currentThreadId();
// The calling thread's serial in this process (never 0), never given to another thread: what
// owns a mutex.
QLPC_EXPORT uint64_t currentThreadSerial();

class QLPC_EXPORT Thread final : public WaitableObject {
public:
    static constexpr ObjectKind kKind = ObjectKind::Thread;
    using Function = std::function<uint32_t(Thread& self)>;

    static Result<std::shared_ptr<Thread>> start(Function function);
    ~Thread() override;

    // The id the thread has as currentThreadId(); waits until the thread has started.
    uint32_t id() const;
    bool hasEnded() const;
    uint32_t exitCode() const;

    // Waits for the thread to end; fails with InvalidParameter on the thread itself.
    Status join();

    void requestStop();
    bool stopRequested() const;
    Event& stopEvent() const { return *m_stopEvent; }

    const std::shared_ptr<ApcQueue>& apcQueue() const { return m_apcQueue; }

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_ended.fd(); }

protected:
    bool signalledForLocked(uint64_t waiter) const override;

private:
    Thread() = default;
    static void run(std::shared_ptr<Thread> self);

    Function m_function;
    std::shared_ptr<Event> m_stopEvent;
    std::shared_ptr<ApcQueue> m_apcQueue;
    // Under stateLock().
    uint32_t m_id = 0;
    bool m_hasEnded = false;
    uint32_t m_exitCode = kStillActive;
    mutable std::condition_variable m_started;
    SignalFd m_ended;
    // Joining is serialised apart from the state so a join never holds stateLock().
    std::mutex m_joinLock;
    std::thread m_thread;
};

// Queues `routine` to run on `thread` during its next alertable wait.
QLPC_EXPORT Status queueUserRoutine(Thread& thread, ApcQueue::Routine routine);

} // namespace platform::base
