#include "platform/kernel/DeviceObject.h"

namespace platform::kernel {

DeviceObject::DeviceObject(DriverObject& driver, std::string name, uint32_t type, uint32_t flags,
                           size_t extensionSize)
    : m_driver(driver), m_name(std::move(name)), m_type(type), m_flags(flags), m_extensionSize(extensionSize),
      m_extension((extensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))
{
}

DeviceObject::~DeviceObject() = default;

void DeviceObject::markDeleted()
{
    std::unique_lock lock(m_rundownLock);
    m_deleted.store(true, std::memory_order_release);
    m_rundownDone.wait(lock, [this] { return m_rundownHolders == 0; });
}

bool DeviceObject::acquireRundown()
{
    std::lock_guard lock(m_rundownLock);
    if (m_deleted.load(std::memory_order_relaxed))
        return false;
    ++m_rundownHolders;
    return true;
}

void DeviceObject::releaseRundown()
{
    std::lock_guard lock(m_rundownLock);
    if (--m_rundownHolders == 0)
        m_rundownDone.notify_all();
}

} // namespace platform::kernel
