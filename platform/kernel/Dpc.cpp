#include "platform/kernel/Dpc.h"

#include <algorithm>

#include "platform/kernel/Level.h"

namespace platform::kernel {

namespace {
// The DPC threads whose DPCs the calling thread runs itself at the end of its scope.
thread_local std::vector<DpcThread*>* t_inlineThreads = nullptr;
} // namespace

InlineDpcScope::InlineDpcScope() : m_outer(t_inlineThreads) { t_inlineThreads = &m_threads; }

InlineDpcScope::~InlineDpcScope()
{
    t_inlineThreads = m_outer;
    for (DpcThread* thread : m_threads)
        thread->drainHere();
}

DpcThread::DpcThread() : m_thread([this] { run(); }) {}

DpcThread::~DpcThread()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_wake.notify_all();
    }
    m_thread.join();
}

bool DpcThread::insert(Dpc& dpc)
{
    std::lock_guard lock(m_lock);
    if (dpc.m_queued || m_stop)
        return false;
    dpc.m_queued = true;
    m_queue.push_back(&dpc);
    if (t_inlineThreads) {
        if (std::find(t_inlineThreads->begin(), t_inlineThreads->end(), this) == t_inlineThreads->end())
            t_inlineThreads->push_back(this);
    } else {
        m_wake.notify_one();
    }
    return true;
}

void DpcThread::remove(Dpc& dpc)
{
    std::lock_guard lock(m_lock);
    if (!dpc.m_queued)
        return;
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), &dpc), m_queue.end());
    dpc.m_queued = false;
    m_idle.notify_all();
}

void DpcThread::flush()
{
    assertPassiveLevel("flush of queued DPCs");
    std::unique_lock lock(m_lock);
    const uint64_t target = m_executed + m_queue.size() + (m_running ? 1 : 0);
    m_idle.wait(lock, [&] { return m_executed >= target || (m_queue.empty() && !m_running); });
}

uint64_t DpcThread::executed() const
{
    std::lock_guard lock(m_lock);
    return m_executed;
}

void DpcThread::drainHere()
{
    std::unique_lock lock(m_lock);
    if (m_running) {
        // The worker is in a DPC: it looks at the queue again when that returns.
        return;
    }
    if (m_stop) {
        m_wake.notify_one();
        return;
    }
    m_running = true;
    runQueued(lock);
    m_running = false;
    m_idle.notify_all();
    // The worker skipped what was queued meanwhile, or waits to stop.
    if (m_stop || !m_queue.empty())
        m_wake.notify_one();
}

void DpcThread::runQueued(std::unique_lock<std::mutex>& lock)
{
    while (!m_queue.empty()) {
        Dpc* dpc = m_queue.front();
        m_queue.pop_front();
        // Unqueued before it runs: a DPC queued again while it runs runs once more after.
        dpc->m_queued = false;
        std::function<void()> routine = dpc->m_routine;
        lock.unlock();
        {
            DispatchLevelScope level;
            if (routine)
                routine();
        }
        lock.lock();
        ++m_executed;
        m_idle.notify_all();
    }
}

void DpcThread::run()
{
    std::unique_lock lock(m_lock);
    while (true) {
        // A queue another thread is running is left to it.
        m_wake.wait(lock, [this] { return !m_running && (m_stop || !m_queue.empty()); });
        if (m_queue.empty())
            return;
        m_running = true;
        runQueued(lock);
        m_running = false;
        m_idle.notify_all();
    }
}

Dpc::~Dpc()
{
    if (m_thread)
        m_thread->remove(*this);
}

void Dpc::initialize(DpcThread& thread, std::function<void()> routine)
{
    m_thread = &thread;
    m_routine = std::move(routine);
}

bool Dpc::insert() { return m_thread && m_thread->insert(*this); }

bool Dpc::cancel()
{
    if (!m_thread)
        return false;
    std::lock_guard lock(m_thread->m_lock);
    if (!m_queued)
        return false;
    auto& queue = m_thread->m_queue;
    queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
    m_queued = false;
    return true;
}

bool Dpc::queued() const
{
    if (!m_thread)
        return false;
    std::lock_guard lock(m_thread->m_lock);
    return m_queued;
}

} // namespace platform::kernel
