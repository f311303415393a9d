#pragma once

// The `qlpc_wdm` driver (Plug and Play model): a device is created when Plug and Play reports a
// board (AddDevice), its hardware is set up at start-device and torn down at stop-device and
// remove-device; power and system-control requests are passed to the device below. A new
// device takes the lowest unit number no device holds, so that a client scanning from unit 0
// up to the first open that fails still finds every board after one was removed.
//
//   TovexPnp tovex;
//   io.loadDriver("qlpc", registryPath, tovex.entry(), &driver);
//   PnpManager pnp(io, *driver, bus); pnp.start();    // AddDevice + start for each board

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/core/TovexDevice.h"
#include "driver/nt/DriverParameters.h"
#include "platform/kernel/IoManager.h"

namespace driver::wdm {

class TovexPnp {
public:
    TovexPnp();
    ~TovexPnp();
    TovexPnp(const TovexPnp&) = delete;
    TovexPnp& operator=(const TovexPnp&) = delete;

    platform::kernel::DriverEntry entry();
    void setPrivilegePredicate(core::PrivilegePredicate predicate);
    void setBreakHandler(std::function<void()> handler) { m_breakIn = std::move(handler); }
    // Called (on the Plug and Play worker) after a device was started or removed.
    void setDevicesChanged(std::function<void()> listener);

    const nt::DriverParameters& parameters() const { return m_parameters; }
    std::vector<uint32_t> units() const;
    core::TovexDevice* device(uint32_t unit) const;
    bool started(uint32_t unit) const;

private:
    struct Unit;

    platform::kernel::NtStatus driverEntry(platform::kernel::DriverObject& driver, const std::string& registryPath);
    platform::kernel::NtStatus addDevice(platform::kernel::DriverObject& driver,
                                         platform::kernel::DeviceObject& physical);
    platform::kernel::NtStatus dispatchPnp(Unit& unit, platform::kernel::Irp& irp);
    platform::kernel::NtStatus dispatchPower(Unit& unit, platform::kernel::Irp& irp);
    platform::kernel::NtStatus startDevice(Unit& unit, const std::vector<platform::kernel::PciResource>& resources);
    void stopDevice(Unit& unit);
    void removeDevice(Unit& unit);
    // Shared: a request being dispatched keeps its unit alive through a concurrent removal.
    std::shared_ptr<Unit> unitOf(const platform::kernel::DeviceObject& object) const;
    uint32_t lowestFreeUnit() const; // with m_lock held
    void notify();

    nt::DriverParameters m_parameters;
    std::function<void()> m_breakIn;
    core::PrivilegePredicate m_privileged;
    std::function<void()> m_devicesChanged;
    platform::kernel::DriverObject* m_driver = nullptr;
    std::array<platform::kernel::DispatchRoutine, platform::kernel::kMajorFunctionCount> m_core;
    mutable std::mutex m_lock;
    std::map<uint32_t, std::shared_ptr<Unit>> m_units;
};

} // namespace driver::wdm
