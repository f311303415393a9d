#pragma once

// Deferred procedure calls. Each device has one DPC thread that runs its queued DPCs in order,
// at dispatch level (a wait there aborts in builds with level checks). A DPC object is queued
// at most once at a time: insert() gives false while it is still waiting to run. Because one
// thread runs them, DPCs of one device, and so DPCs of the same kind, never overlap.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/Export.h"

namespace platform::kernel {

class Dpc;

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
    bool insert(Dpc& dpc);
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
