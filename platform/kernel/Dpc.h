#pragma once

// Deferred procedure calls. Each device has one DPC thread that runs its queued DPCs in order,
// at dispatch level (a wait there aborts in builds with level checks). A DPC object is queued
// at most once at a time: insert() gives false while it is still waiting to run. Because one
// thread runs them, DPCs of one device, and so DPCs of the same kind, never overlap.
//
// An interrupt dispatch thread runs the DPCs its service routines queued itself, once the pass
// is over and when the device's DPC thread is idle: a DPC then follows its interrupt without a
// second thread being woken, and DPCs of one device still run one at a time and in order.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Export.h"

namespace platform::kernel {

class Dpc;
class DpcThread;

// Within the scope, DPCs queued by the calling thread are left for it to run when the scope
// ends (internal to the layer: the interrupt dispatch thread holds one around each pass).
class InlineDpcScope {
public:
    InlineDpcScope();
    // Runs the deferred DPCs of every DPC thread that is idle; wakes the others' threads.
    ~InlineDpcScope();
    InlineDpcScope(const InlineDpcScope&) = delete;
    InlineDpcScope& operator=(const InlineDpcScope&) = delete;

private:
    std::vector<DpcThread*> m_threads;
    std::vector<DpcThread*>* m_outer;
};

class QLPC_EXPORT DpcThread {
public:
    DpcThread();
    // Runs what is queued, then stops the thread.
    ~DpcThread();
    DpcThread(const DpcThread&) = delete;
    DpcThread& operator=(const DpcThread&) = delete;

    // Waits until every DPC queued before the call has run (passive level only).
    void flush();
    uint64_t executed() const;

private:
    friend class Dpc;
    friend class InlineDpcScope;
    bool insert(Dpc& dpc);
    // Runs what is queued on the calling thread unless this thread's worker is busy (it then
    // finds the queue itself).
    void drainHere();
    // Runs queued DPCs until none is left; called with m_lock held and m_running set.
    void runQueued(std::unique_lock<std::mutex>& lock);
    void remove(Dpc& dpc);
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Dpc*> m_queue;
    bool m_running = false;
    bool m_stop = false;
    uint64_t m_executed = 0;
    std::thread m_thread;
};

class QLPC_EXPORT Dpc {
public:
    Dpc() = default;
    ~Dpc();
    Dpc(const Dpc&) = delete;
    Dpc& operator=(const Dpc&) = delete;

    void initialize(DpcThread& thread, std::function<void()> routine);
    // Queues the DPC; false when it is already queued (it then runs once for both).
    bool insert();
    // Takes a queued DPC out of the queue; false when it was not queued.
    bool cancel();
    bool queued() const;

private:
    friend class DpcThread;
    DpcThread* m_thread = nullptr;
    std::function<void()> m_routine;
    bool m_queued = false; // guarded by the thread's lock
};

} // namespace platform::kernel
