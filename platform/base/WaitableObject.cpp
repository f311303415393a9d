#include "platform/base/WaitableObject.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/SyncDetail.h"
#include "platform/base/Thread.h"

namespace platform::base {

namespace {
constexpr uint64_t kRaiseValue = 1;
// 0 stays free: a wait's kept set uses it for the thread's routine queue.
std::atomic<uint64_t> g_nextSerial{1};
} // namespace

SignalFd::~SignalFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status SignalFd::open()
{
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        return fail(errorFromErrno(errno));
    return {};
}

void SignalFd::raise()
{
    if (m_raised)
        return;
    // The counter stays at 0 or 1, so this write cannot block or overflow.
    (void)!::write(m_fd, &kRaiseValue, sizeof kRaiseValue);
    m_raised = true;
}

void SignalFd::lower()
{
    if (!m_raised)
        return;
    uint64_t value = 0;
    (void)!::read(m_fd, &value, sizeof value);
    m_raised = false;
}

WaitableObject::WaitableObject() : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

WaitableObject::~WaitableObject()
{
    if (!m_name.empty())
        detail::forgetName(m_name);
}

Acquired WaitableObject::tryAcquire()
{
    const uint64_t self = currentThreadSerial();
    std::lock_guard guard(m_lock);
    if (!signalledForLocked(self))
        return Acquired::No;
    return acquireLocked(self);
}

std::shared_ptr<DescriptorObject> DescriptorObject::wrap(int fd, short events, Ownership ownership)
{
    return std::shared_ptr<DescriptorObject>(new DescriptorObject(fd, events, ownership));
}

DescriptorObject::DescriptorObject(int fd, short events, Ownership ownership)
    : m_fd(fd), m_events(events), m_ownership(ownership)
{
}

DescriptorObject::~DescriptorObject()
{
    if (m_ownership == Ownership::Owned && m_fd >= 0)
        ::close(m_fd);
}

bool DescriptorObject::signalledForLocked(uint64_t) const
{
    pollfd entry{m_fd, m_events, 0};
    // A hang-up or error counts: the reader then finds out what happened.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (m_events | POLLHUP | POLLERR)) != 0;
}

} // namespace platform::base
