#pragma once

// A device object: what a driver creates for each device it serves, named in the object
// directory ("\Device\Tovex-0") and reached by clients through a symbolic link.

#include <atomic>
#include <cstdint>
#include <memory>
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
    void markDeleted() { m_deleted.store(true, std::memory_order_release); }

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
};

} // namespace platform::kernel
