#pragma once

// A driver object: the dispatch table by major function, the entry's registry path, the
// devices the driver created and its unload and add-device routines.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class DeviceObject;
class DriverObject;
class IoManager;

// Returns STATUS_PENDING when it keeps the request, else the status it completed it with.
using DispatchRoutine = std::function<NtStatus(DeviceObject& device, Irp& irp)>;
using AddDeviceRoutine = std::function<NtStatus(DriverObject& driver, DeviceObject& physicalDevice)>;
using UnloadRoutine = std::function<void(DriverObject& driver)>;

class QLPC_EXPORT DriverObject {
public:
    DriverObject(IoManager& ioManager, std::string name, std::string registryPath);
    ~DriverObject();
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;

    IoManager& ioManager() const { return m_io; }
    const std::string& name() const { return m_name; }
    const std::string& registryPath() const { return m_registryPath; }

    void setDispatch(MajorFunction major, DispatchRoutine routine);
    // The routine for `major`; one that completes with STATUS_INVALID_DEVICE_REQUEST when unset.
    DispatchRoutine dispatch(MajorFunction major) const;
    void setUnload(UnloadRoutine routine) { m_unload = std::move(routine); }
    const UnloadRoutine& unload() const { return m_unload; }
    void setAddDevice(AddDeviceRoutine routine) { m_addDevice = std::move(routine); }
    const AddDeviceRoutine& addDevice() const { return m_addDevice; }

    // Creates a device named `name` (may be empty: unnamed). Fails with
    // STATUS_OBJECT_NAME_COLLISION when the name is taken, STATUS_INSUFFICIENT_RESOURCES when
    // the pool allocation is made to fail.
    NtStatus createDevice(const std::string& name, uint32_t type, uint32_t flags, size_t extensionSize,
                          DeviceObject** device);
    void deleteDevice(DeviceObject* device);
    std::vector<DeviceObject*> devices() const;

    NtStatus createSymbolicLink(const std::string& link, const std::string& target);
    NtStatus deleteSymbolicLink(const std::string& link);

private:
    IoManager& m_io;
    std::string m_name;
    std::string m_registryPath;
    std::array<DispatchRoutine, kMajorFunctionCount> m_dispatch;
    UnloadRoutine m_unload;
    AddDeviceRoutine m_addDevice;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<DeviceObject>> m_devices;
};

} // namespace platform::kernel
