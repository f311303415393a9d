#pragma once

// A board seen through a fault of its bus attachment: the step of a driver's set-up named by
// the fault fails (no resources, a range that cannot be mapped, no interrupt), everything else
// is the board's own.

#include <memory>

#include "platform/kernel/PciBus.h"
#include "sim/control/SimulatorFile.h"

namespace sim::control {

class FaultyFunction final : public platform::kernel::PciFunction {
public:
    FaultyFunction(std::shared_ptr<platform::kernel::PciFunction> inner, AttachFault fault)
        : m_inner(std::move(inner)), m_fault(fault)
    {
    }

    platform::kernel::PciLocation location() const override { return m_inner->location(); }
    uint32_t readConfig(unsigned offset, unsigned width) override { return m_inner->readConfig(offset, width); }
    void writeConfig(unsigned offset, unsigned width, uint32_t value) override
    {
        m_inner->writeConfig(offset, width, value);
    }
    std::vector<platform::kernel::PciResource> resources() override;
    std::unique_ptr<platform::kernel::MappedRange> map(const platform::kernel::PciResource& resource) override;
    bool interruptAsserted() override { return m_inner->interruptAsserted(); }
    void setInterruptListener(std::function<void()> listener) override
    {
        m_inner->setInterruptListener(std::move(listener));
    }
    bool mayServiceInterruptHere() override { return m_inner->mayServiceInterruptHere(); }

private:
    std::shared_ptr<platform::kernel::PciFunction> m_inner;
    AttachFault m_fault;
};

} // namespace sim::control
