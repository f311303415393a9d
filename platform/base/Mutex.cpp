#include "platform/base/Mutex.h"

#include <algorithm>
#include <vector>

#include "platform/base/SyncDetail.h"
#include "platform/base/Thread.h"

namespace platform::base {

// The mutexes the calling thread owns, abandoned when the thread ends. Only its own thread
// touches the list.
struct OwnedMutexes {
    std::vector<std::weak_ptr<Mutex>> mutexes;

    ~OwnedMutexes()
    {
        const uint64_t self = currentThreadSerial();
        for (const std::weak_ptr<Mutex>& owned : mutexes) {
            if (std::shared_ptr<Mutex> mutex = owned.lock())
                mutex->abandon(self);
        }
    }

    void add(const std::weak_ptr<Mutex>& mutex) { mutexes.push_back(mutex); }

    void remove(const Mutex* mutex)
    {
        // Most recently taken first: mutexes are usually released in the reverse order.
        auto found = std::find_if(mutexes.rbegin(), mutexes.rend(), [&](const std::weak_ptr<Mutex>& owned) {
            std::shared_ptr<Mutex> locked = owned.lock();
            return locked.get() == mutex;
        });
        if (found != mutexes.rend())
            mutexes.erase(std::next(found).base());
        // Entries of mutexes that are gone are dropped on the way.
        std::erase_if(mutexes, [](const std::weak_ptr<Mutex>& owned) { return owned.expired(); });
    }
};

namespace {
thread_local OwnedMutexes t_owned;
}

Result<std::shared_ptr<Mutex>> Mutex::make(bool initiallyOwned)
{
    std::shared_ptr<Mutex> mutex(new Mutex);
    mutex->m_self = mutex;
    if (auto opened = mutex->m_signal.open(); !opened)
        return fail(opened.error());
    if (initiallyOwned) {
        std::lock_guard guard(mutex->stateLock());
        mutex->takeLocked(currentThreadSerial());
    } else {
        mutex->m_signal.raise();
    }
    return mutex;
}

Result<std::shared_ptr<Mutex>> Mutex::create(bool initiallyOwned, std::string_view name)
{
    return detail::createObject<Mutex>(name, [&] { return make(initiallyOwned); });
}

Result<std::shared_ptr<Mutex>> Mutex::open(std::string_view name)
{
    return detail::openObject<Mutex>(name);
}

Status Mutex::release()
{
    const uint64_t self = currentThreadSerial();
    {
        std::lock_guard guard(stateLock());
        if (m_owner != self)
            return detail::failWith(ErrorCode::NotOwner);
        if (--m_recursion != 0)
            return {};
        m_owner = 0;
        m_ownerThreadId = 0;
        m_signal.raise();
    }
    t_owned.remove(this);
    return {};
}

uint32_t Mutex::ownerThreadId() const
{
    std::lock_guard guard(stateLock());
    return m_ownerThreadId;
}

bool Mutex::signalledForLocked(uint64_t waiter) const
{
    return m_owner == 0 || m_owner == waiter;
}

Acquired Mutex::acquireLocked(uint64_t waiter)
{
    if (m_owner != 0) {
        ++m_recursion;
        return Acquired::Yes;
    }
    takeLocked(waiter);
    if (!m_abandoned)
        return Acquired::Yes;
    m_abandoned = false;
    return Acquired::Abandoned;
}

void Mutex::takeLocked(uint64_t waiter)
{
    m_owner = waiter;
    m_ownerThreadId = currentThreadId();
    m_recursion = 1;
    m_signal.lower();
    t_owned.add(m_self);
}

void Mutex::abandon(uint64_t owner)
{
    std::lock_guard guard(stateLock());
    if (m_owner != owner)
        return;
    m_owner = 0;
    m_ownerThreadId = 0;
    m_recursion = 0;
    m_abandoned = true;
    m_signal.raise();
}

} // namespace platform::base
