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
    return --m_references == 0;
}

void FileObject::track(const std::shared_ptr<Irp>& irp)
{
    std::lock_guard lock(m_lock);
    m_outstanding.push_back(irp);
}

void FileObject::untrack(const Irp* irp)
{
    std::shared_ptr<Irp> last;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_outstanding.begin(), m_outstanding.end(),
                               [irp](const std::shared_ptr<Irp>& entry) { return entry.get() == irp; });
        if (it == m_outstanding.end())
            return;
        // Released outside the lock: it may be the request's last reference.
        last = std::move(*it);
        m_outstanding.erase(it);
    }
}

std::vector<std::shared_ptr<Irp>> FileObject::outstanding() const
{
    std::lock_guard lock(m_lock);
    return m_outstanding;
}

} // namespace platform::kernel
