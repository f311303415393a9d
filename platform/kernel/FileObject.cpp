/*
 * Holds the state of one open: its requestor, a reference count that starts at zero, and the
 * requests still outstanding. One mutex guards the count, the cleaned-up flag and the request list
 * with its index, so threads that issue and complete requests can meet here. Nothing here sends a
 * request; releaseReference() only tells its caller when the count has reached zero.
 */
#include "platform/kernel/FileObject.h"

#include <unistd.h>

#include <algorithm>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Irp.h"

namespace platform::kernel {

Requestor Requestor::self()
{
    Requestor requestor;
    requestor.uid = ::geteuid();
    requestor.gid = ::getegid();
    requestor.pid = ::getpid();
    // The zero-size call only asks for the count. The second may return less: 5 announced and 4
    // delivered trims the list to 4, and a failure (-1) leaves it empty.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        requestor.groups.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, requestor.groups.data());
        requestor.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return requestor;
}

bool Requestor::isMemberOf(gid_t group) const
{
    return gid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

FileObject::FileObject(std::shared_ptr<DeviceObject> device, Requestor requestor)
    : m_device(std::move(device)), m_requestor(std::move(requestor))
{
}

FileObject::~FileObject() = default;

bool FileObject::cleanedUp() const
{
    std::lock_guard lock(m_lock);
    return m_cleanedUp;
}

void FileObject::markCleanedUp()
{
    std::lock_guard lock(m_lock);
    m_cleanedUp = true;
}

void FileObject::addReference()
{
    std::lock_guard lock(m_lock);
    ++m_references;
}

bool FileObject::releaseReference()
{
    std::lock_guard lock(m_lock);
    // Pair each call with an earlier addReference(): the count is unsigned, so 0 would wrap
    // instead of reaching zero.
    return --m_references == 0;
}

void FileObject::track(const std::shared_ptr<Irp>& irp)
{
    std::lock_guard lock(m_lock);
    if (m_outstandingAt.count(irp.get()))
        return;
    // List iterators survive other insertions and erasures, so the index can keep them.
    m_outstandingAt.emplace(irp.get(), m_outstanding.insert(m_outstanding.end(), irp));
}

void FileObject::untrack(const Irp* irp)
{
    std::shared_ptr<Irp> last;
    {
        std::lock_guard lock(m_lock);
        auto at = m_outstandingAt.find(irp);
        if (at == m_outstandingAt.end())
            return;
        // Released outside the lock: it may be the request's last reference.
        last = std::move(*at->second);
        m_outstanding.erase(at->second);
        m_outstandingAt.erase(at);
    }
}

std::vector<std::shared_ptr<Irp>> FileObject::outstanding() const
{
    std::lock_guard lock(m_lock);
    // A snapshot with its own references, usable without the lock that untrack() takes.
    return {m_outstanding.begin(), m_outstanding.end()};
}

} // namespace platform::kernel
