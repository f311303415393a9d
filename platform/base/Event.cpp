#include "platform/base/Event.h"

#include "platform/base/SyncDetail.h"

namespace platform::base {

Result<std::shared_ptr<Event>> Event::make(ResetMode mode, bool initiallySet)
{
    std::shared_ptr<Event> event(new Event(mode));
    if (auto opened = event->m_signal.open(); !opened)
        return fail(opened.error());
    if (initiallySet)
        event->set();
    return event;
}

Result<std::shared_ptr<Event>> Event::create(ResetMode mode, bool initiallySet, std::string_view name)
{
    return detail::createObject<Event>(name, [&] { return make(mode, initiallySet); });
}

Result<std::shared_ptr<Event>> Event::open(std::string_view name)
{
    return detail::openObject<Event>(name);
}

void Event::set()
{
    std::lock_guard guard(stateLock());
    m_set = true;
    m_signal.raise();
}

void Event::reset()
{
    std::lock_guard guard(stateLock());
    m_set = false;
    m_signal.lower();
}

bool Event::isSet() const
{
    std::lock_guard guard(stateLock());
    return m_set;
}

bool Event::signalledForLocked(uint64_t) const
{
    return m_set;
}

Acquired Event::acquireLocked(uint64_t)
{
    if (m_mode == ResetMode::Auto) {
        m_set = false;
        m_signal.lower();
    }
    return Acquired::Yes;
}

} // namespace platform::base
