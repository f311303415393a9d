#include "driver/nt/Tovex.h"

#include "driver/nt/TovexMessages.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/ErrorLog.h"
#include "platform/kernel/Pool.h"

namespace driver::nt {

using namespace platform::kernel;

namespace {

// The resources of a board, in resource order.
constexpr unsigned kBridgeRange = 0;
constexpr unsigned kMemoryRange = 1;
constexpr unsigned kFlashRange = 2;
constexpr unsigned kBoardInterrupt = 0;

std::vector<uint8_t> headerBytes(const PciHeader& header) { return {header.begin(), header.end()}; }

} // namespace

struct Tovex::Unit {
    uint32_t number = 0;
    std::string resourcePath; // the device's registry path for resources
    std::shared_ptr<PciFunction> function;
    std::unique_ptr<PciConfig> config;
    std::unique_ptr<core::TovexDevice> device;

    ~Unit()
    {
        // The device stops and unmaps before its resources are given back to the bus.
        device.reset();
        if (config)
            config->release();
    }
};

Tovex::Tovex(PciBus& bus) : m_bus(bus) {}

Tovex::~Tovex() { unload(); }

DriverEntry Tovex::entry()
{
    return [this](DriverObject& driver, const std::string& registryPath) { return driverEntry(driver, registryPath); };
}

void Tovex::setPrivilegePredicate(core::PrivilegePredicate predicate)
{
    std::lock_guard lock(m_lock);
    m_privileged = std::move(predicate);
    for (const auto& unit : m_units)
        unit->device->setPrivilegePredicate(m_privileged);
}

size_t Tovex::deviceCount() const
{
    std::lock_guard lock(m_lock);
    return m_units.size();
}

core::TovexDevice* Tovex::device(uint32_t unit) const
{
    std::lock_guard lock(m_lock);
    for (const auto& entry : m_units)
        if (entry->number == unit)
            return entry->device.get();
    return nullptr;
}

NtStatus Tovex::driverEntry(DriverObject& driver, const std::string& registryPath)
{
    m_parameters = enterDriver(registryPath, m_breakIn);
    core::TovexDevice::installDispatch(driver);
    driver.setUnload([this](DriverObject&) { unload(); });

    PciScanner scanner(m_bus);
    std::shared_ptr<PciFunction> previous;
    bool outOfMemory = false;
    uint32_t created = 0;
    for (;;) {
        auto function = scanner.findNext(m_parameters.vendorId, kBoardDeviceId, previous.get());
        if (!function)
            break;
        previous = function;
        auto unit = std::make_unique<Unit>();
        unit->number = created;
        unit->function = function;
        const NtStatus status = construct(driver, *unit);
        if (status != STATUS_SUCCESS) {
            outOfMemory = outOfMemory || status == STATUS_INSUFFICIENT_RESOURCES;
            writeErrorLogEntry(driver, unit->device ? unit->device->deviceObject() : nullptr,
                               messages::QLPC_KERNEL_INIT, status, kErrorLogUniqueValue);
            // The failed board's configuration is released with the unit, before the next one.
            unit.reset();
            continue;
        }
        writeErrorLogEntry(driver, unit->device->deviceObject(), messages::QLPC_DEVICE_CREATED, STATUS_SUCCESS,
                           kErrorLogUniqueValue);
        std::lock_guard lock(m_lock);
        m_units.push_back(std::move(unit));
        ++created;
    }
    if (created == 0) {
        writeErrorLogEntry(driver, nullptr, messages::QLPC_NO_DEVICES, STATUS_NO_SUCH_DEVICE, kErrorLogUniqueValue);
        unload();
        return outOfMemory ? STATUS_INSUFFICIENT_RESOURCES : STATUS_NO_SUCH_DEVICE;
    }
    return STATUS_SUCCESS;
}

NtStatus Tovex::construct(DriverObject& driver, Unit& unit)
{
    NtStatus status = STATUS_SUCCESS;
    unit.device = core::TovexDevice::create(driver, unit.number, status);
    if (!unit.device) {
        if (status == STATUS_INSUFFICIENT_RESOURCES)
            writeErrorLogEntry(driver, nullptr, messages::QLPC_NO_MEMORY, status, kErrorLogUniqueValue);
        return status;
    }
    core::TovexDevice& device = *unit.device;
    const DeviceObject* object = device.deviceObject();
    {
        std::lock_guard lock(m_lock);
        if (m_privileged)
            device.setPrivilegePredicate(m_privileged);
    }

    // The device's registry path for its resources.
    void* block = allocatePool(sizeof(uint32_t));
    if (!block) {
        writeErrorLogEntry(driver, object, messages::QLPC_NO_MEMORY, STATUS_INSUFFICIENT_RESOURCES,
                           kErrorLogUniqueValue);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    freePool(block);
    unit.resourcePath = driver.registryPath() + "\\Tovex" + std::to_string(unit.number);

    if (!unit.function)
        return STATUS_NO_SUCH_DEVICE;
    unit.config = std::make_unique<PciConfig>(unit.function);
    PciHeader header{};
    if ((status = unit.config->readHeader(header)) != STATUS_SUCCESS)
        return status;
    if ((status = device.attachFunction(unit.function)) != STATUS_SUCCESS)
        return status;
    const auto fail = [&](uint32_t code, NtStatus failing) {
        writeErrorLogEntry(driver, object, code, failing, kErrorLogUniqueValue, headerBytes(header));
        return failing;
    };

    std::vector<PciResource> resources;
    if ((status = unit.config->assign(resources)) != STATUS_SUCCESS)
        return fail(messages::QLPC_PCI_RESOURCES, status);
    if (resources.empty())
        return fail(messages::QLPC_PCI_RESOURCES, STATUS_INSUFFICIENT_RESOURCES);

    const auto mapRange = [&](unsigned index, uint32_t code, std::unique_ptr<MappedRange>& range) {
        const PciResource* resource = PciConfig::nth(resources, ResourceKind::Memory, index);
        NtStatus mapped = resource ? unit.config->map(*resource, range) : STATUS_INSUFFICIENT_RESOURCES;
        if (mapped == STATUS_SUCCESS && !range)
            mapped = STATUS_INSUFFICIENT_RESOURCES;
        return mapped == STATUS_SUCCESS ? mapped : fail(code, mapped);
    };

    std::unique_ptr<MappedRange> bridge, memory, flash;
    if ((status = mapRange(kBridgeRange, messages::QLPC_CONTROLLER_RANGE, bridge)) != STATUS_SUCCESS)
        return status;
    if ((status = device.initializeBridge(std::move(bridge))) != STATUS_SUCCESS)
        return fail(messages::QLPC_CONTROLLER_RANGE, status);
    if ((status = mapRange(kMemoryRange, messages::QLPC_RAM_RANGE, memory)) != STATUS_SUCCESS)
        return status;
    if ((status = mapRange(kFlashRange, messages::QLPC_ROM_RANGE, flash)) != STATUS_SUCCESS)
        return status;
    device.setWindows(std::move(memory), std::move(flash));
    if (!PciConfig::nth(resources, ResourceKind::Interrupt, kBoardInterrupt))
        return fail(messages::QLPC_ASSIGN_IRQ, STATUS_INSUFFICIENT_RESOURCES);
    if ((status = device.connectInterrupt()) != STATUS_SUCCESS)
        return fail(messages::QLPC_CONNECT_IRQ, status);
    device.startBoard();
    return STATUS_SUCCESS;
}

void Tovex::unload()
{
    std::vector<std::unique_ptr<Unit>> units;
    {
        std::lock_guard lock(m_lock);
        units.swap(m_units);
    }
    // In reverse order of creation, as the devices were stacked up.
    while (!units.empty())
        units.pop_back();
}

} // namespace driver::nt
