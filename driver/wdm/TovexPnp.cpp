/*
 * Runs the driver's devices under Plug and Play. The entry installs the core's dispatch routines,
 * keeps them in a table and puts its own in front, which find the unit for a device object, handle
 * Plug and Play and power requests here, and pass the rest to the core. A unit is created by
 * add-device, gets its hardware at start, loses it at stop and leaves the map at removal. The map,
 * the privilege rule and the listener are guarded by m_lock, while starting and stopping a board
 * run without it.
 */
#include "driver/wdm/TovexPnp.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/PnpManager.h"

namespace driver::wdm {

using namespace platform::kernel;

namespace {

// Ordinals in the start-device resource list.
constexpr size_t kBridgeResource = 0;
// Ordinal 1 is not read here, but it counts: with the flash at 3, a start needs a list of at least
// four resources.
constexpr size_t kMemoryResource = 2;
constexpr size_t kFlashResource = 3;

// Null when the list is too short or the entry is not a memory range. The pointer refers into the
// caller's list and is good only as long as that list.
const PciResource* memoryAt(const std::vector<PciResource>& resources, size_t ordinal)
{
    if (ordinal >= resources.size() || resources[ordinal].kind != ResourceKind::Memory)
        return nullptr;
    return &resources[ordinal];
}

// Picks the requests that need a started board. Those for which this is false reach the core's
// routine before a start too.
bool isRequestMajor(MajorFunction major)
{
    switch (major) {
    case MajorFunction::Read:
    case MajorFunction::Write:
    case MajorFunction::DeviceControl:
    case MajorFunction::InternalDeviceControl: return true;
    default: return false;
    }
}

} // namespace

struct TovexPnp::Unit {
    uint32_t number = 0;
    DeviceObject* physical = nullptr;
    std::unique_ptr<core::TovexDevice> device;
    // Atomic because the dispatch routine reads it without m_lock while a start or stop may be
    // changing it.
    std::atomic<bool> started{false};
};

TovexPnp::TovexPnp() = default;

TovexPnp::~TovexPnp()
{
    // The units are moved out under the lock and destroyed after it is released, so tearing down a
    // device does not hold m_lock.
    std::map<uint32_t, std::shared_ptr<Unit>> units;
    {
        std::lock_guard lock(m_lock);
        units.swap(m_units);
    }
    units.clear();
}

DriverEntry TovexPnp::entry()
{
    return [this](DriverObject& driver, const std::string& registryPath) { return driverEntry(driver, registryPath); };
}

// Kept for units added later and applied at once to those that exist.
void TovexPnp::setPrivilegePredicate(core::PrivilegePredicate predicate)
{
    std::lock_guard lock(m_lock);
    m_privileged = std::move(predicate);
    for (const auto& [number, unit] : m_units)
        unit->device->setPrivilegePredicate(m_privileged);
}

void TovexPnp::setDevicesChanged(std::function<void()> listener)
{
    std::lock_guard lock(m_lock);
    m_devicesChanged = std::move(listener);
}

std::vector<uint32_t> TovexPnp::units() const
{
    std::lock_guard lock(m_lock);
    std::vector<uint32_t> numbers;
    for (const auto& entry : m_units)
        numbers.push_back(entry.first);
    return numbers;
}

// The lock is released on return, so the pointer is good only while the unit stays in the map.
core::TovexDevice* TovexPnp::device(uint32_t unit) const
{
    std::lock_guard lock(m_lock);
    auto it = m_units.find(unit);
    return it == m_units.end() ? nullptr : it->second->device.get();
}

bool TovexPnp::started(uint32_t unit) const
{
    std::lock_guard lock(m_lock);
    auto it = m_units.find(unit);
    return it != m_units.end() && it->second->started.load();
}

NtStatus TovexPnp::driverEntry(DriverObject& driver, const std::string& registryPath)
{
    m_parameters = nt::enterDriver(registryPath, m_breakIn);
    m_driver = &driver;
    // The order matters: the core's routines are installed, copied to m_core, and only then
    // replaced. Copied after the replacement, the table would hold the wrappers and they would
    // call themselves.
    core::TovexDevice::installDispatch(driver);
    for (size_t major = 0; major < kMajorFunctionCount; ++major)
        m_core[major] = driver.dispatch(static_cast<MajorFunction>(major));
    for (size_t major = 0; major < kMajorFunctionCount; ++major) {
        const auto which = static_cast<MajorFunction>(major);
        driver.setDispatch(which, [this, which](DeviceObject& object, Irp& irp) -> NtStatus {
            // This shared pointer keeps the unit alive for the whole call. A remove request takes
            // the unit out of the map, yet `*unit` stays valid until this routine returns.
            const std::shared_ptr<Unit> unit = unitOf(object);
            if (!unit) {
                irp.complete(STATUS_NO_SUCH_DEVICE, 0);
                return STATUS_NO_SUCH_DEVICE;
            }
            switch (which) {
            case MajorFunction::Pnp: return dispatchPnp(*unit, irp);
            case MajorFunction::Power: return dispatchPower(*unit, irp);
            case MajorFunction::SystemControl: return PnpManager::passDown(object, irp);
            default: break;
            }
            // Between add-device and start, and after a stop, the hardware is not set up.
            if (isRequestMajor(which) && !unit->started.load()) {
                irp.complete(STATUS_DEVICE_NOT_READY, 0);
                return STATUS_DEVICE_NOT_READY;
            }
            return m_core[static_cast<size_t>(which)](object, irp);
        });
    }
    driver.setAddDevice([this](DriverObject& object, DeviceObject& physical) { return addDevice(object, physical); });
    return STATUS_SUCCESS;
}

// The caller holds m_lock. The map is ordered by number, so the first gap ends the walk: 0, 1, 3
// gives 2, and an empty map gives 0. Numbers of removed units are thus used again.
uint32_t TovexPnp::lowestFreeUnit() const
{
    uint32_t number = 0;
    for (const auto& entry : m_units) {
        if (entry.first != number)
            break;
        ++number;
    }
    return number;
}

NtStatus TovexPnp::addDevice(DriverObject& driver, DeviceObject& physical)
{
    auto unit = std::make_shared<Unit>();
    unit->physical = &physical;
    // Held from choosing the number to the insertion, so two additions cannot get the same one. It
    // is declared after `unit`, so on failure the lock is released before the device is destroyed.
    std::lock_guard lock(m_lock);
    unit->number = lowestFreeUnit();
    NtStatus status = STATUS_SUCCESS;
    unit->device = core::TovexDevice::create(driver, unit->number, status);
    if (!unit->device)
        return status;
    DeviceObject* object = unit->device->deviceObject();
    object->setFlags(object->flags() | device_flags::kPowerPageable);
    object->attachTo(&physical);
    if (m_privileged)
        unit->device->setPrivilegePredicate(m_privileged);
    // The configuration header through the bus: no function behind the device, no device.
    status = unit->device->attachFunction(physical.pciFunction());
    if (status != STATUS_SUCCESS)
        return status; // the unit (and its device) goes with it
    object->setPowerState(DevicePowerState::D0);
    // Inserted last: a unit that failed on the way is never found by unitOf or listed.
    m_units.emplace(unit->number, std::move(unit));
    return STATUS_SUCCESS;
}

std::shared_ptr<TovexPnp::Unit> TovexPnp::unitOf(const DeviceObject& object) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [number, unit] : m_units)
        if (unit->device->deviceObject() == &object)
            return unit;
    return nullptr;
}

NtStatus TovexPnp::dispatchPnp(Unit& unit, Irp& irp)
{
    NtStatus status = STATUS_SUCCESS;
    switch (irp.pnpMinor()) {
    case PnpMinor::StartDevice:
        status = startDevice(unit, irp.resources());
        irp.complete(status, 0);
        // The listener hears of successful starts only, and after the request is completed.
        if (ntSuccess(status))
            notify();
        return status;
    case PnpMinor::StopDevice:
        stopDevice(unit);
        irp.complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    case PnpMinor::SurpriseRemoval:
        // The hardware is let go but the unit keeps its number and its place in the map until the
        // remove request comes.
        stopDevice(unit);
        irp.complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    case PnpMinor::RemoveDevice:
        irp.complete(STATUS_SUCCESS, 0);
        removeDevice(unit); // the unit is gone after this
        notify();
        return STATUS_SUCCESS;
    default: return PnpManager::passDown(*unit.device->deviceObject(), irp);
    }
}

NtStatus TovexPnp::dispatchPower(Unit& unit, Irp& irp)
{
    // Device power-up and sleep need nothing of the board; the rest belongs to the bus.
    if (irp.powerMinor() == PowerMinor::SetPower && irp.powerType() == PowerType::Device) {
        unit.device->deviceObject()->setPowerState(irp.devicePowerState());
        irp.complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    }
    return PnpManager::passDown(*unit.device->deviceObject(), irp);
}

NtStatus TovexPnp::startDevice(Unit& unit, const std::vector<PciResource>& resources)
{
    // A second start of a running unit succeeds without touching the board.
    if (unit.started.load())
        return STATUS_SUCCESS;
    const PciResource* bridge = memoryAt(resources, kBridgeResource);
    const PciResource* memory = memoryAt(resources, kMemoryResource);
    const PciResource* flash = memoryAt(resources, kFlashResource);
    // Checked before the device is touched, so nothing has to be undone.
    if (!bridge || !memory || !flash)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The function attached to the device itself is preferred; the physical device's serves when
    // there is none.
    const NtStatus status =
        unit.device->startDevice(unit.device->deviceObject()->pciFunction() ? unit.device->deviceObject()->pciFunction()
                                                                            : unit.physical->pciFunction(),
                                 *bridge, *memory, *flash);
    if (status != STATUS_SUCCESS) {
        // Whatever was mapped or connected goes again.
        unit.device->stopDevice();
        return status;
    }
    // Set only when the hardware is up, since from here the dispatch routine lets requests
    // through.
    unit.started = true;
    return STATUS_SUCCESS;
}

void TovexPnp::stopDevice(Unit& unit)
{
    // Cleared before the hardware goes, so that new requests are answered as not ready instead of
    // reaching a board being taken down. Removal comes through here even for a unit that was never
    // started.
    unit.started = false;
    unit.device->stopDevice();
}

void TovexPnp::removeDevice(Unit& unit)
{
    stopDevice(unit);
    std::shared_ptr<Unit> gone;
    {
        // The entry is taken out under the lock, but this reference is dropped after it. A unit
        // already gone from the map is left alone.
        std::lock_guard lock(m_lock);
        auto it = m_units.find(unit.number);
        if (it == m_units.end())
            return;
        gone = std::move(it->second);
        m_units.erase(it);
    }
    gone.reset();
}

void TovexPnp::notify()
{
    // The listener is copied and called without the lock, so it may itself call units(), device()
    // or started(), which take it.
    std::function<void()> listener;
    {
        std::lock_guard lock(m_lock);
        listener = m_devicesChanged;
    }
    if (listener)
        listener();
}

} // namespace driver::wdm
