#include "platform/base/Semaphore.h"

#include "platform/base/SyncDetail.h"

namespace platform::base {

Result<std::shared_ptr<Semaphore>> Semaphore::make(int32_t initial, int32_t maximum)
{
    if (maximum <= 0 || initial < 0 || initial > maximum)
        return fail(ErrorCode::InvalidParameter);
    std::shared_ptr<Semaphore> semaphore(new Semaphore(maximum));
    if (auto opened = semaphore->m_signal.open(); !opened)
        return fail(opened.error());
    semaphore->m_count = initial;
    if (initial > 0)
        semaphore->m_signal.raise();
    return semaphore;
}

Result<std::shared_ptr<Semaphore>> Semaphore::create(int32_t initial, int32_t maximum,
                                                     std::string_view name)
{
    return detail::createObject<Semaphore>(name, [&] { return make(initial, maximum); });
}

Result<std::shared_ptr<Semaphore>> Semaphore::open(std::string_view name)
{
    return detail::openObject<Semaphore>(name);
}

Result<int32_t> Semaphore::release(int32_t count)
{
    if (count <= 0)
        return detail::failWith(ErrorCode::InvalidParameter);
    std::lock_guard guard(stateLock());
    // Compared as room left, so a huge count cannot overflow the sum.
    if (count > m_maximum - m_count)
        return detail::failWith(ErrorCode::TooManyPosts);
    const int32_t previous = m_count;
    m_count += count;
    m_signal.raise();
    return previous;
}

int32_t Semaphore::count() const
{
    std::lock_guard guard(stateLock());
    return m_count;
}

bool Semaphore::signalledForLocked(uint64_t) const
{
    return m_count > 0;
}

Acquired Semaphore::acquireLocked(uint64_t)
{
    if (--m_count == 0)
        m_signal.lower();
    return Acquired::Yes;
}

} // namespace platform::base
