#pragma once

// PCI access for drivers: scanning a bus for functions by vendor and device identifier,
// configuration reads and writes, the 64-byte common header, the function's resources and
// their assignment, and mapping a resource to a register or memory window. Each step can be
// made to fail through faults() (pciFind, pciConfig, pciResources, pciAssign, pciMap).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/PciBus.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

using PciHeader = std::array<uint8_t, pci::kCommonHeaderSize>;

class QLPC_EXPORT PciScanner {
public:
    explicit PciScanner(PciBus& bus) : m_bus(bus) {}
    // The next function after `previous` (from the start of the bus when null) whose vendor
    // and device identifiers match; null when none is left.
    std::shared_ptr<PciFunction> findNext(uint16_t vendorId, uint16_t deviceId, const PciFunction* previous);

private:
    PciBus& m_bus;
};

// Configuration and resources of one function.
class QLPC_EXPORT PciConfig {
public:
    explicit PciConfig(std::shared_ptr<PciFunction> function) : m_function(std::move(function)) {}

    PciFunction* function() const { return m_function.get(); }
    const std::shared_ptr<PciFunction>& shared() const { return m_function; }

    // Offsets must be aligned to the width and inside the 256-byte space
    // (STATUS_INVALID_PARAMETER otherwise).
    NtStatus read8(unsigned offset, uint8_t& value);
    NtStatus read16(unsigned offset, uint16_t& value);
    NtStatus read32(unsigned offset, uint32_t& value);
    NtStatus write8(unsigned offset, uint8_t value);
    NtStatus write16(unsigned offset, uint16_t value);
    NtStatus write32(unsigned offset, uint32_t value);
    NtStatus readHeader(PciHeader& header);

    // The function's resource list (memory and port ranges in BAR order, the interrupt last).
    NtStatus resources(std::vector<PciResource>& list);
    // Claims the resources for the device; a second assignment of the same function fails
    // with STATUS_DEVICE_BUSY until release().
    NtStatus assign(std::vector<PciResource>& list);
    void release();
    bool assigned() const { return m_assigned; }

    // The n-th resource of a kind (0-based) from a list.
    static const PciResource* nth(const std::vector<PciResource>& list, ResourceKind kind, unsigned n);
    // Maps a memory or port resource; STATUS_INSUFFICIENT_RESOURCES when it cannot be mapped.
    NtStatus map(const PciResource& resource, std::unique_ptr<MappedRange>& range);

private:
    NtStatus read(unsigned offset, unsigned width, uint32_t& value);
    NtStatus write(unsigned offset, unsigned width, uint32_t value);

    std::shared_ptr<PciFunction> m_function;
    bool m_assigned = false;
};

} // namespace platform::kernel
