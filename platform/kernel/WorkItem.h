#pragma once

// Work items: routines run at passive level by the system's delayed worker threads. Allocation
// can fail (as pool allocation can), which drivers must handle; tests make it fail through
// faults().workItem.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Export.h"

namespace platform::kernel {

class DeviceObject;

class QLPC_EXPORT WorkQueue {
public:
    explicit WorkQueue(size_t threads = kDefaultThreads);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // The system's delayed work queue.
    static WorkQueue& delayed();

    void post(std::function<void()> routine);
    // Waits until nothing is queued or running (passive level only).
    void drain();

    static constexpr size_t kDefaultThreads = 2;

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    size_t m_running = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

class QLPC_EXPORT WorkItem : public std::enable_shared_from_this<WorkItem> {
public:
    // Null when the allocation fails.
    static std::shared_ptr<WorkItem> allocate(DeviceObject* device);
    ~WorkItem();

    // Queues the routine on `queue` (the delayed queue by default). The item stays alive until
    // the routine has run, even when the driver drops its reference first.
    void queue(std::function<void()> routine, WorkQueue& queue = WorkQueue::delayed());
    DeviceObject* device() const { return m_device; }

private:
    explicit WorkItem(DeviceObject* device) : m_device(device) {}
    DeviceObject* m_device;
};

} // namespace platform::kernel
