#pragma once

// The simulated PCI bus: the functions present, kept in scan order (bus, device, function), and
// the hot-plug notifications the Plug and Play start-up is driven by. Listeners are called on the
// thread that adds or removes the function, without the bus's lock held.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/PciBus.h"

namespace sim::pci {

class SimBus final : public platform::kernel::PciBus {
public:
    std::vector<std::shared_ptr<platform::kernel::PciFunction>> functions() override;
    void setHotPlugListener(HotPlugListener listener) override;

    // Plugs a function in; false when its location is taken.
    bool add(std::shared_ptr<platform::kernel::PciFunction> function);
    // Pulls the function at `location` out; false when there is none.
    bool remove(const platform::kernel::PciLocation& location);

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<platform::kernel::PciFunction>> m_functions;
    std::shared_ptr<const HotPlugListener> m_listener;
};

} // namespace sim::pci
