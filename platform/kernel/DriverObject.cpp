#include "platform/kernel/DriverObject.h"

#include <algorithm>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/IoManager.h"

namespace platform::kernel {

DriverObject::DriverObject(IoManager& ioManager, std::string name, std::string registryPath)
    : m_io(ioManager), m_name(std::move(name)), m_registryPath(std::move(registryPath))
{
}

DriverObject::~DriverObject() = default;

void DriverObject::setDispatch(MajorFunction major, DispatchRoutine routine)
{
    m_dispatch[static_cast<size_t>(major)] = std::move(routine);
}

DispatchRoutine DriverObject::dispatch(MajorFunction major) const
{
    const DispatchRoutine& routine = m_dispatch[static_cast<size_t>(major)];
    if (routine)
        return routine;
    return [](DeviceObject&, Irp& irp) {
        irp.complete(STATUS_INVALID_DEVICE_REQUEST, 0);
        return STATUS_INVALID_DEVICE_REQUEST;
    };
}

NtStatus DriverObject::createDevice(const std::string& name, uint32_t type, uint32_t flags, size_t extensionSize,
                                    DeviceObject** device)
{
    *device = nullptr;
    if (faults().pool.shouldFail())
        return STATUS_INSUFFICIENT_RESOURCES;
    auto created = std::make_shared<DeviceObject>(*this, name, type, flags, extensionSize);
    if (!name.empty()) {
        const NtStatus status = m_io.directory().insertDevice(name, created);
        if (status != STATUS_SUCCESS)
            return status;
    }
    std::lock_guard lock(m_lock);
    m_devices.push_back(created);
    *device = created.get();
    return STATUS_SUCCESS;
}

void DriverObject::deleteDevice(DeviceObject* device)
{
    if (!device)
        return;
    std::shared_ptr<DeviceObject> doomed;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [device](const auto& entry) { return entry.get() == device; });
        if (it == m_devices.end())
            return;
        doomed = std::move(*it);
        m_devices.erase(it);
    }
    doomed->markDeleted();
    if (!doomed->name().empty())
        m_io.directory().removeDevice(doomed->name());
    // Open files keep their own reference: the object goes when the last of them closes.
}

std::vector<DeviceObject*> DriverObject::devices() const
{
    std::lock_guard lock(m_lock);
    std::vector<DeviceObject*> list;
    for (const auto& device : m_devices)
        list.push_back(device.get());
    return list;
}

NtStatus DriverObject::createSymbolicLink(const std::string& link, const std::string& target)
{
    return m_io.directory().createLink(link, target);
}

NtStatus DriverObject::deleteSymbolicLink(const std::string& link)
{
    return m_io.directory().deleteLink(link);
}

} // namespace platform::kernel
