/*
 * Wraps a mutex and records its owner, raising the thread's level while it is held. Owner and
 * level are set after the mutex is taken and undone before it is released, so a releasing thread
 * cannot overwrite the next holder's id.
 */
#include "platform/kernel/SpinLock.h"

#include <cstdio>
#include <cstdlib>

#include "platform/kernel/Level.h"

namespace platform::kernel {

namespace {
[[noreturn, maybe_unused]] void lockFault(const char* what)
{
    std::fprintf(stderr, "kernel: spin lock %s\n", what);
    std::abort();
}
} // namespace

void SpinLock::lock()
{
#ifndef NDEBUG
    if (heldByCurrentThread())
        lockFault("acquired twice by one thread");
#endif
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    detail::raiseLevel();
}

bool SpinLock::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    detail::raiseLevel();
    return true;
}

void SpinLock::unlock()
{
#ifndef NDEBUG
    if (!heldByCurrentThread())
        lockFault("released by a thread that does not hold it");
#endif
    m_owner.store(std::thread::id{}, std::memory_order_relaxed);
    detail::lowerLevel();
    m_mutex.unlock();
}

bool SpinLock::heldByCurrentThread() const
{
    // Relaxed order is enough: a thread's own id is stored only by that thread.
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace platform::kernel
