/*
 * Builds and tears down one device stack per PCI function: a physical device made by an internal
 * bus driver, with the function driver's device attached above it. Functions found at start are
 * added on the calling thread, while hot-plug reports are posted to a worker. The pairs are kept
 * in m_stacks under m_lock, which is released before any driver routine is called, so a driver may
 * look up its device from inside one.
 */
#include "platform/kernel/PnpManager.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/WorkItem.h"

namespace platform::kernel {

namespace {
// With a second worker, the removal of a function could overtake its own addition.
constexpr size_t kPnpWorkers = 1; // hot-plug events are handled in the order the bus gave them
}

PnpManager::PnpManager(IoManager& io, DriverObject& driver, PciBus& bus)
    : m_io(io), m_driver(driver), m_bus(bus),
      m_busDriver(std::make_unique<DriverObject>(io, "pci", std::string())),
      m_worker(std::make_unique<WorkQueue>(kPnpWorkers))
{
    auto succeed = [](DeviceObject&, Irp& irp) {
        irp.complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    };
    for (MajorFunction major : {MajorFunction::Pnp, MajorFunction::Power, MajorFunction::SystemControl,
                                MajorFunction::Create, MajorFunction::Close, MajorFunction::Cleanup})
        m_busDriver->setDispatch(major, succeed);
}

PnpManager::~PnpManager()
{
    // The order matters: detaching the listener stops new posts, resetting the worker runs what is
    // still queued and joins its thread, and only then is the set of stacks final.
    m_bus.setHotPlugListener({});
    m_worker.reset();
    // The keys are copied first because removeFunction takes m_lock itself and erases from the
    // map.
    std::vector<const PciFunction*> functions;
    {
        std::lock_guard lock(m_lock);
        for (const auto& entry : m_stacks)
            functions.push_back(entry.first);
    }
    for (const PciFunction* function : functions)
        removeFunction(function);
}

void PnpManager::start()
{
    for (const auto& function : m_bus.functions())
        (void)addFunction(function);
    PciBus::HotPlugListener listener;
    listener.added = [this](std::shared_ptr<PciFunction> function) {
        m_worker->post([this, function] { (void)addFunction(function); });
    };
    listener.removed = [this](std::shared_ptr<PciFunction> function) {
        // The captured shared pointer keeps the function alive until the worker has run, so its
        // address, the key in m_stacks, cannot pass to another function meanwhile.
        m_worker->post([this, function] { removeFunction(function.get()); });
    };
    m_bus.setHotPlugListener(std::move(listener));
}

void PnpManager::drain() { m_worker->drain(); }

NtStatus PnpManager::addFunction(const std::shared_ptr<PciFunction>& function)
{
    if (!function || !m_driver.addDevice())
        return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard lock(m_lock);
        if (m_stacks.count(function.get()))
            return STATUS_OBJECT_NAME_COLLISION;
    }
    DeviceObject* physical = nullptr;
    NtStatus status = m_busDriver->createDevice(std::string(), kFileDeviceUnknown, 0, 0, &physical);
    if (status != STATUS_SUCCESS)
        return status;
    physical->setPciFunction(function);
    status = m_driver.addDevice()(m_driver, *physical);
    // The add-device routine returns only a status, so the device it created is recognised by
    // being attached directly above this physical device.
    DeviceObject* fdo = nullptr;
    for (DeviceObject* device : m_driver.devices())
        if (device->lowerDevice() == physical)
            fdo = device;
    // A driver that reports success but attached nothing gives STATUS_NO_SUCH_DEVICE; a failure
    // status is passed on unchanged.
    if (!ntSuccess(status) || !fdo) {
        m_busDriver->deleteDevice(physical);
        return ntSuccess(status) ? STATUS_NO_SUCH_DEVICE : status;
    }
    fdo->setPciFunction(function);
    {
        std::lock_guard lock(m_lock);
        m_stacks[function.get()] = {physical, fdo};
    }
    // The stack is already recorded here, so a function whose start fails still gets remove-device
    // later. The result of the power request does not change the returned status.
    status = sendPnp(*fdo, PnpMinor::StartDevice, function->resources());
    if (ntSuccess(status))
        (void)sendPower(*fdo, DevicePowerState::D0);
    return status;
}

void PnpManager::removeFunction(const PciFunction* function)
{
    std::pair<DeviceObject*, DeviceObject*> stack{};
    {
        std::lock_guard lock(m_lock);
        auto it = m_stacks.find(function);
        if (it == m_stacks.end())
            return;
        stack = it->second;
        // Erasing under the same lock as the lookup lets only one of two removals of a function go
        // on to delete its devices.
        m_stacks.erase(it);
    }
    // The driver deletes its device while handling remove-device.
    (void)sendPnp(*stack.second, PnpMinor::RemoveDevice, {});
    // Comes after remove-device has returned, since passDown can hand that request to the physical
    // device.
    m_busDriver->deleteDevice(stack.first);
}

DeviceObject* PnpManager::functionDevice(const PciFunction* function) const
{
    std::lock_guard lock(m_lock);
    auto it = m_stacks.find(function);
    return it == m_stacks.end() ? nullptr : it->second.second;
}

NtStatus PnpManager::sendPnp(DeviceObject& device, PnpMinor minor, std::vector<PciResource> resources)
{
    Irp::Parameters parameters;
    parameters.major = MajorFunction::Pnp;
    parameters.minor = static_cast<uint8_t>(minor);
    auto irp = Irp::create(parameters);
    irp->setResources(std::move(resources));
    return m_io.callDriverAndWait(device, irp);
}

NtStatus PnpManager::sendPower(DeviceObject& device, DevicePowerState state)
{
    Irp::Parameters parameters;
    parameters.major = MajorFunction::Power;
    parameters.minor = static_cast<uint8_t>(PowerMinor::SetPower);
    auto irp = Irp::create(parameters);
    irp->setPower(PowerType::Device, state);
    return m_io.callDriverAndWait(device, irp);
}

NtStatus PnpManager::passDown(DeviceObject& device, Irp& irp)
{
    DeviceObject* lower = device.lowerDevice();
    if (!lower) {
        irp.complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    }
    // The same request is retargeted and dispatched on the calling thread, so the lower driver's
    // return value is the result.
    irp.setTarget(lower, irp.fileObject());
    return lower->driver().dispatch(irp.majorFunction())(*lower, irp);
}

} // namespace platform::kernel
