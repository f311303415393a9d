/*
 * Collects closures from other threads in a locked list and hands them to the loop in batches,
 * with an eventfd as the bell. The m_signalled flag limits ringing to once per batch; quiet work
 * rings only while the loop has declared itself idle.
 */
#include "platform/kernel/host/LoopQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::kernel::host {

LoopQueue::LoopQueue() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LoopQueue::~LoopQueue()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LoopQueue::post(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        wake = !m_signalled;
        m_signalled = true;
        m_work.push_back(std::move(work));
    }
    // One wake-up per batch: the loop takes everything at once.
    if (wake) {
        const uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof(one));
    }
}

void LoopQueue::postQuietly(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        m_work.push_back(std::move(work));
        wake = m_idle && !m_signalled;
        m_signalled = m_signalled || m_idle;
    }
    if (wake) {
        const uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof(one));
    }
}

bool LoopQueue::sleepsIdle()
{
    // Test and flag share one lock, so quiet work lands either before the test, which then fails,
    // or after it and rings the descriptor.
    std::lock_guard guard(m_lock);
    m_idle = m_work.empty();
    return m_idle;
}

void LoopQueue::awake()
{
    std::lock_guard guard(m_lock);
    m_idle = false;
}

bool LoopQueue::hasWork()
{
    std::lock_guard guard(m_lock);
    return !m_work.empty();
}

std::vector<std::function<void()>> LoopQueue::take()
{
    // The count is cleared before the list is taken: the other way round, a post() between the two
    // steps would have its wake-up swallowed and its work left waiting.
    uint64_t count = 0;
    (void)!::read(m_fd, &count, sizeof(count));
    std::vector<std::function<void()>> work;
    std::lock_guard guard(m_lock);
    work.swap(m_work);
    m_signalled = false;
    return work;
}

std::vector<std::function<void()>> LoopQueue::takeQuietly()
{
    std::vector<std::function<void()>> work;
    std::lock_guard guard(m_lock);
    work.swap(m_work);
    return work;
}

void LoopQueue::close()
{
    // Declared before the guard, so the closures are destroyed after the lock is released.
    std::vector<std::function<void()>> dropped;
    std::lock_guard guard(m_lock);
    m_closed = true;
    dropped.swap(m_work);
}

} // namespace platform::kernel::host
