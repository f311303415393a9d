#pragma once

// A spin lock of the driver kit: a mutex underneath (the holders never wait long, and a mutex
// lets the thread sanitizer see the ordering). Holding it raises the thread to dispatch level,
// so a wait under a spin lock is caught. Builds with level checks also abort on a recursive
// acquire and on a release by a thread that does not hold it.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/Export.h"

namespace platform::kernel {

class QLPC_EXPORT SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock();
    void unlock();
    bool try_lock();
    bool heldByCurrentThread() const;

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

using SpinLockGuard = std::lock_guard<SpinLock>;

} // namespace platform::kernel
