#include "platform/kernel/Pci.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/kernel/Faults.h"

namespace platform::kernel {

MappedRange::~MappedRange() = default;
PciFunction::~PciFunction() = default;
PciBus::~PciBus() = default;

namespace {

constexpr uint32_t kIdMask = 0xFFFF;
constexpr unsigned kIdShift = 16;

// Functions whose resources a device holds: a second claim is refused until released.
std::mutex& claimsLock()
{
    static std::mutex lock;
    return lock;
}
std::set<const PciFunction*>& claims()
{
    static std::set<const PciFunction*> set;
    return set;
}

bool validAccess(unsigned offset, unsigned width)
{
    if (width != 1 && width != 2 && width != 4)
        return false;
    if (offset % width != 0)
        return false;
    return offset < pci::kConfigSpaceSize && width <= pci::kConfigSpaceSize - offset;
}

} // namespace

std::shared_ptr<PciFunction> PciScanner::findNext(uint16_t vendorId, uint16_t deviceId, const PciFunction* previous)
{
    if (faults().pciFind.shouldFail())
        return nullptr;
    std::vector<std::shared_ptr<PciFunction>> functions = m_bus.functions();
    auto it = functions.begin();
    if (previous) {
        it = std::find_if(functions.begin(), functions.end(),
                          [previous](const auto& function) { return function.get() == previous; });
        if (it == functions.end())
            return nullptr;
        ++it;
    }
    for (; it != functions.end(); ++it) {
        const uint32_t ids = (*it)->readConfig(pci::kVendorId, sizeof(uint32_t));
        if ((ids & kIdMask) == vendorId && (ids >> kIdShift) == deviceId)
            return *it;
    }
    return nullptr;
}

NtStatus PciConfig::read(unsigned offset, unsigned width, uint32_t& value)
{
    value = 0;
    if (!m_function)
        return STATUS_NO_SUCH_DEVICE;
    if (!validAccess(offset, width))
        return STATUS_INVALID_PARAMETER;
    if (faults().pciConfig.shouldFail())
        return STATUS_UNSUCCESSFUL;
    value = m_function->readConfig(offset, width);
    return STATUS_SUCCESS;
}

NtStatus PciConfig::write(unsigned offset, unsigned width, uint32_t value)
{
    if (!m_function)
        return STATUS_NO_SUCH_DEVICE;
    if (!validAccess(offset, width))
        return STATUS_INVALID_PARAMETER;
    if (faults().pciConfig.shouldFail())
        return STATUS_UNSUCCESSFUL;
    m_function->writeConfig(offset, width, value);
    return STATUS_SUCCESS;
}

NtStatus PciConfig::read8(unsigned offset, uint8_t& value)
{
    uint32_t raw = 0;
    const NtStatus status = read(offset, sizeof(uint8_t), raw);
    value = static_cast<uint8_t>(raw);
    return status;
}

NtStatus PciConfig::read16(unsigned offset, uint16_t& value)
{
    uint32_t raw = 0;
    const NtStatus status = read(offset, sizeof(uint16_t), raw);
    value = static_cast<uint16_t>(raw);
    return status;
}

NtStatus PciConfig::read32(unsigned offset, uint32_t& value) { return read(offset, sizeof(uint32_t), value); }
NtStatus PciConfig::write8(unsigned offset, uint8_t value) { return write(offset, sizeof(uint8_t), value); }
NtStatus PciConfig::write16(unsigned offset, uint16_t value) { return write(offset, sizeof(uint16_t), value); }
NtStatus PciConfig::write32(unsigned offset, uint32_t value) { return write(offset, sizeof(uint32_t), value); }

NtStatus PciConfig::readHeader(PciHeader& header)
{
    header.fill(0);
    if (!m_function)
        return STATUS_NO_SUCH_DEVICE;
    if (faults().pciConfig.shouldFail())
        return STATUS_UNSUCCESSFUL;
    for (unsigned offset = 0; offset < pci::kCommonHeaderSize; offset += sizeof(uint32_t)) {
        const uint32_t word = m_function->readConfig(offset, sizeof(uint32_t));
        for (unsigned byte = 0; byte < sizeof(uint32_t); ++byte)
            header[offset + byte] = static_cast<uint8_t>(word >> (byte * 8));
    }
    return STATUS_SUCCESS;
}

NtStatus PciConfig::resources(std::vector<PciResource>& list)
{
    list.clear();
    if (!m_function)
        return STATUS_NO_SUCH_DEVICE;
    if (faults().pciResources.shouldFail())
        return STATUS_INSUFFICIENT_RESOURCES;
    list = m_function->resources();
    return STATUS_SUCCESS;
}

NtStatus PciConfig::assign(std::vector<PciResource>& list)
{
    NtStatus status = resources(list);
    if (status != STATUS_SUCCESS)
        return status;
    if (faults().pciAssign.shouldFail()) {
        list.clear();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::lock_guard lock(claimsLock());
    if (m_assigned)
        return STATUS_SUCCESS;
    if (!claims().insert(m_function.get()).second) {
        list.clear();
        return STATUS_DEVICE_BUSY;
    }
    m_assigned = true;
    return STATUS_SUCCESS;
}

void PciConfig::release()
{
    std::lock_guard lock(claimsLock());
    if (m_assigned)
        claims().erase(m_function.get());
    m_assigned = false;
}

const PciResource* PciConfig::nth(const std::vector<PciResource>& list, ResourceKind kind, unsigned n)
{
    for (const PciResource& resource : list) {
        if (resource.kind != kind)
            continue;
        if (n == 0)
            return &resource;
        --n;
    }
    return nullptr;
}

NtStatus PciConfig::map(const PciResource& resource, std::unique_ptr<MappedRange>& range)
{
    range.reset();
    if (!m_function)
        return STATUS_NO_SUCH_DEVICE;
    if (resource.kind == ResourceKind::Interrupt)
        return STATUS_INVALID_PARAMETER;
    if (faults().pciMap.shouldFail())
        return STATUS_INSUFFICIENT_RESOURCES;
    range = m_function->map(resource);
    return range ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

} // namespace platform::kernel
