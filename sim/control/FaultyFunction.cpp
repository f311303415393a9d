/*
 * Makes chosen attach steps of a wrapped PCI function fail: its resource list comes back empty or
 * without interrupts, or the mapping of one memory range returns null. The range is picked by its
 * place among the wrapped function's memory resources.
 */
#include "sim/control/FaultyFunction.h"

namespace sim::control {

using platform::kernel::PciResource;
using platform::kernel::ResourceKind;

namespace {
// The memory resources in order: bridge registers, board memory, flash.
constexpr unsigned kBridgeOrdinal = 0;
constexpr unsigned kMemoryOrdinal = 1;
constexpr unsigned kFlashOrdinal = 2;

unsigned memoryOrdinal(const std::vector<PciResource>& list, const PciResource& resource)
{
    unsigned ordinal = 0;
    // Only memory entries count, so an interrupt listed between two ranges still leaves the second
    // at ordinal 1. A resource whose bar is not listed gets the number of memory entries.
    for (const PciResource& entry : list) {
        if (entry.kind != ResourceKind::Memory)
            continue;
        if (entry.bar == resource.bar)
            return ordinal;
        ++ordinal;
    }
    return ordinal;
}
} // namespace

std::vector<PciResource> FaultyFunction::resources()
{
    if (m_fault == AttachFault::Resources)
        return {};
    auto list = m_inner->resources();
    if (m_fault == AttachFault::Interrupt)
        std::erase_if(list, [](const PciResource& resource) { return resource.kind == ResourceKind::Interrupt; });
    return list;
}

std::unique_ptr<platform::kernel::MappedRange> FaultyFunction::map(const PciResource& resource)
{
    if (resource.kind == ResourceKind::Memory) {
        // The ordinal comes from the inner function's unfiltered list, matched by bar.
        const unsigned ordinal = memoryOrdinal(m_inner->resources(), resource);
        if ((m_fault == AttachFault::MapBridge && ordinal == kBridgeOrdinal)
            || (m_fault == AttachFault::MapMemory && ordinal == kMemoryOrdinal)
            || (m_fault == AttachFault::MapFlash && ordinal == kFlashOrdinal))
            return nullptr;
    }
    return m_inner->map(resource);
}

} // namespace sim::control
