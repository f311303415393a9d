#pragma once

// The Plug and Play manager for one function driver over one bus. For each function on the
// bus (at start() and when the bus reports one added) it creates the physical device object,
// calls the driver's add-device routine, sends start-device with the function's resource list
// and sets the device to D0; when the bus reports a function removed it sends remove-device.
// Hot-plug reports are handled on a passive worker, never on the bus's thread.
//
// The physical device objects answer the requests passed down to them (Plug and Play, power,
// system control) with success, as a bus driver does for a function it has nothing to add to.

#include <map>
#include <memory>
#include <mutex>

#include "platform/base/Export.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/PciBus.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class IoManager;
class WorkQueue;

class QLPC_EXPORT PnpManager {
public:
    PnpManager(IoManager& io, DriverObject& driver, PciBus& bus);
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Adds the functions present and listens for hot-plug.
    void start();
    // Waits until queued hot-plug work is done (passive level).
    void drain();

    NtStatus addFunction(const std::shared_ptr<PciFunction>& function);
    void removeFunction(const PciFunction* function);
    // The driver's device for a function, or null.
    DeviceObject* functionDevice(const PciFunction* function) const;

    // Passes a request to the device below `device` and gives its status.
    static NtStatus passDown(DeviceObject& device, Irp& irp);

private:
    NtStatus sendPnp(DeviceObject& device, PnpMinor minor, std::vector<PciResource> resources);
    NtStatus sendPower(DeviceObject& device, DevicePowerState state);

    IoManager& m_io;
    DriverObject& m_driver;
    PciBus& m_bus;
    std::unique_ptr<DriverObject> m_busDriver;
    std::unique_ptr<WorkQueue> m_worker;
    mutable std::mutex m_lock;
    std::map<const PciFunction*, std::pair<DeviceObject*, DeviceObject*>> m_stacks; // physical, function
};

} // namespace platform::kernel
