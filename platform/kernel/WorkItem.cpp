/*
 * Runs posted routines on a fixed set of threads that share one queue under m_lock. A work item
 * posts its routine together with a reference to itself.
 */
#include "platform/kernel/WorkItem.h"

#include "platform/kernel/Faults.h"
#include "platform/kernel/Level.h"

namespace platform::kernel {

WorkQueue::WorkQueue(size_t threads)
{
    if (threads == 0)
        threads = 1; // a queue without a worker would never run anything
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_wake.notify_all();
    }
    for (auto& thread : m_threads)
        thread.join();
}

WorkQueue& WorkQueue::delayed()
{
    static WorkQueue queue;
    return queue;
}

void WorkQueue::post(std::function<void()> routine)
{
    std::lock_guard lock(m_lock);
    m_queue.push_back(std::move(routine));
    m_wake.notify_one();
}

void WorkQueue::drain()
{
    assertPassiveLevel("drain of a work queue");
    std::unique_lock lock(m_lock);
    // A routine of this queue must not wait here: m_running counts it, so the condition would
    // never hold.
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void WorkQueue::run()
{
    std::unique_lock lock(m_lock);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // Tests the queue, not m_stop, so everything already posted still runs before the workers
        // end.
        if (m_queue.empty())
            return; // stopping
        std::function<void()> routine = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted before the lock is released, or drain could see an empty queue while this
        // routine runs.
        ++m_running;
        lock.unlock();
        routine();
        // Destroys the captures without the lock, as their destructors may post, and before the
        // count drops, so drain also waits for them.
        routine = nullptr;
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0)
            m_idle.notify_all();
    }
}

std::shared_ptr<WorkItem> WorkItem::allocate(DeviceObject* device)
{
    if (faults().workItem.shouldFail() || faults().pool.shouldFail())
        return nullptr;
    return std::shared_ptr<WorkItem>(new WorkItem(device));
}

WorkItem::~WorkItem() = default;

void WorkItem::queue(std::function<void()> routine, WorkQueue& queue)
{
    queue.post([self = shared_from_this(), routine = std::move(routine)] { routine(); });
}

} // namespace platform::kernel
