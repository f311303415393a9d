/*
 * Keeps the simulated functions sorted by location and reports a successful add or remove to the
 * listener, if one is set. The list and the listener pointer share one lock. Callbacks run after
 * it is released, on the listener picked up in the same locked section as the change, so a
 * listener may call back into the bus.
 */
#include "sim/pci/SimBus.h"

#include <algorithm>
#include <tuple>

namespace sim::pci {

using platform::kernel::PciFunction;
using platform::kernel::PciLocation;

namespace {
bool before(const PciLocation& a, const PciLocation& b)
{
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
}
} // namespace

std::vector<std::shared_ptr<PciFunction>> SimBus::functions()
{
    std::lock_guard guard(m_lock);
    return m_functions;
}

void SimBus::setHotPlugListener(HotPlugListener listener)
{
    // A callback still running keeps the replaced listener alive through its own shared_ptr.
    auto shared = std::make_shared<const HotPlugListener>(std::move(listener));
    std::lock_guard guard(m_lock);
    m_listener = std::move(shared);
}

bool SimBus::add(std::shared_ptr<PciFunction> function)
{
    if (!function)
        return false;
    const PciLocation location = function->location();
    std::shared_ptr<const HotPlugListener> listener;
    {
        std::lock_guard guard(m_lock);
        // Finds either the duplicate or the insertion point: with devices 2 and 5 present, device
        // 3 stops at 5 and goes in front of it.
        const auto at = std::find_if(m_functions.begin(), m_functions.end(), [&](const auto& present) {
            return !before(present->location(), location);
        });
        if (at != m_functions.end() && (*at)->location() == location)
            return false;
        m_functions.insert(at, function);
        listener = m_listener;
    }
    if (listener && listener->added)
        listener->added(function);
    return true;
}

bool SimBus::remove(const PciLocation& location)
{
    std::shared_ptr<PciFunction> removed;
    std::shared_ptr<const HotPlugListener> listener;
    {
        std::lock_guard guard(m_lock);
        const auto at = std::find_if(m_functions.begin(), m_functions.end(),
                                     [&](const auto& present) { return present->location() == location; });
        if (at == m_functions.end())
            return false;
        removed = *at;
        m_functions.erase(at);
        listener = m_listener;
    }
    if (listener && listener->removed)
        listener->removed(removed);
    return true;
}

} // namespace sim::pci
