#include "platform/base/Mutex.h"

#include "platform/base/SyncDetail.h"
#include "platform/base/Thread.h"

namespace platform::base {

Result<std::shared_ptr<Mutex>> Mutex::make(bool initiallyOwned)
{
    std::shared_ptr<Mutex> mutex(new Mutex);
    if (auto opened = mutex->m_signal.open(); !opened)
        return fail(opened.error());
    if (initiallyOwned) {
        mutex->m_owner = currentThreadId();
        mutex->m_recursion = 1;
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
    const uint32_t self = currentThreadId();
    std::lock_guard guard(stateLock());
    if (m_owner != self)
        return detail::failWith(ErrorCode::NotOwner);
    if (--m_recursion == 0) {
        m_owner = 0;
        m_signal.raise();
    }
    return {};
}

uint32_t Mutex::ownerThreadId() const
{
    std::lock_guard guard(stateLock());
    return m_owner;
}

bool Mutex::signalledForLocked(uint32_t threadId) const
{
    return m_owner == 0 || m_owner == threadId;
}

void Mutex::acquireLocked(uint32_t threadId)
{
    if (m_owner == 0) {
        m_owner = threadId;
        m_signal.lower();
    }
    ++m_recursion;
}

} // namespace platform::base
