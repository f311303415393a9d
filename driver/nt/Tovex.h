#pragma once

// The `qlpc` driver (NT driver model): at entry it scans the PCI bus for the boards and gives
// each one a device, numbered in the order the scan finds them among those that could be set
// up. Failures are posted to the system event log from the driver's message table.
//
//   Tovex tovex(bus);
//   io.loadDriver("qlpc", registryPath, tovex.entry(), &driver);   // the scan
//   ...                                                              // devices serve requests
//   io.unloadDriver(driver);                                         // every device destroyed

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/core/TovexDevice.h"
#include "driver/nt/DriverParameters.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Pci.h"

namespace driver::nt {

class Tovex {
public:
    explicit Tovex(platform::kernel::PciBus& bus);
    ~Tovex();
    Tovex(const Tovex&) = delete;
    Tovex& operator=(const Tovex&) = delete;

    // The driver entry to hand to IoManager::loadDriver.
    platform::kernel::DriverEntry entry();
    // The privilege rule given to every device (set before the entry runs, or applied at once).
    void setPrivilegePredicate(core::PrivilegePredicate predicate);
    // Stands in for the debugger's break when "BreakOnEntry" is set (tests).
    void setBreakHandler(std::function<void()> handler) { m_breakIn = std::move(handler); }

    const DriverParameters& parameters() const { return m_parameters; }
    size_t deviceCount() const;
    core::TovexDevice* device(uint32_t unit) const;

private:
    struct Unit;

    platform::kernel::NtStatus driverEntry(platform::kernel::DriverObject& driver, const std::string& registryPath);
    // Device construction; on failure the unit is left for the caller to destroy.
    platform::kernel::NtStatus construct(platform::kernel::DriverObject& driver, Unit& unit);
    void unload();

    platform::kernel::PciBus& m_bus;
    DriverParameters m_parameters;
    std::function<void()> m_breakIn;
    core::PrivilegePredicate m_privileged;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Unit>> m_units;
};

} // namespace driver::nt
