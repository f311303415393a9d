#pragma once

// A device object: what a driver creates for each device it serves, named in the object
// directory ("\Device\Tovex-0") and reached by clients through a symbolic link.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/PciBus.h"

namespace platform::kernel {

class DriverObject;

namespace device_flags {
constexpr uint32_t kBufferedIo = 0x00000004;
constexpr uint32_t kDirectIo = 0x00000010;
constexpr uint32_t kPowerPageable = 0x00002000;
} // namespace device_flags

constexpr uint32_t kFileDeviceUnknown = 0x22;

class QLPC_EXPORT DeviceObject {
public:
    DeviceObject(DriverObject& driver, std::string name, uint32_t type, uint32_t flags, size_t extensionSize);
    ~DeviceObject();
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    DriverObject& driver() const { return m_driver; }
    const std::string& name() const { return m_name; }
    uint32_t type() const { return m_type; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

    // Zeroed storage of the size asked at creation, aligned for any type.
    void* extension() { return m_extension.empty() ? nullptr : m_extension.data(); }
    size_t extensionSize() const { return m_extensionSize; }
    // A driver that keeps its device class as an object hangs it here.
    void* context() const { return m_context; }
    void setContext(void* context) { m_context = context; }

    // Plug and Play: the device this one is attached to, and the bus function behind the stack.
    DeviceObject* lowerDevice() const { return m_lower; }
    void attachTo(DeviceObject* lower) { m_lower = lower; }
    std::shared_ptr<PciFunction> pciFunction() const { return m_function; }
    void setPciFunction(std::shared_ptr<PciFunction> function) { m_function = std::move(function); }
    DevicePowerState powerState() const { return m_powerState; }
    void setPowerState(DevicePowerState state) { m_powerState = state; }

    // Set when the driver deletes the device. Handles opened before stay valid, but their
    // requests no longer reach the driver, which may be gone by then.
    bool deleted() const { return m_deleted.load(std::memory_order_acquire); }
    // Marks the device deleted, then waits until no dispatch holds its rundown reference: once
    // it returns, the driver's dispatch is not running for this device and never will again.
    // Not to be called from a dispatch that holds the reference.
    void markDeleted();

    // Rundown protection for a client's request while the driver dispatches it: false when the
    // device is deleted (the request must not reach the driver). Each true is released once.
    bool acquireRundown();
    void releaseRundown();

private:
    DriverObject& m_driver;
    std::string m_name;
    uint32_t m_type;
    uint32_t m_flags;
    size_t m_extensionSize;
    std::vector<std::max_align_t> m_extension;
    void* m_context = nullptr;
    DeviceObject* m_lower = nullptr;
    std::shared_ptr<PciFunction> m_function;
    DevicePowerState m_powerState = DevicePowerState::Unspecified;
    std::atomic<bool> m_deleted{false};
    std::mutex m_rundownLock;
    std::condition_variable m_rundownDone;
    uint32_t m_rundownHolders = 0;
};

} // namespace platform::kernel
