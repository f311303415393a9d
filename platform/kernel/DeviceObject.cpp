#include "platform/kernel/DeviceObject.h"

namespace platform::kernel {

DeviceObject::DeviceObject(DriverObject& driver, std::string name, uint32_t type, uint32_t flags,
                           size_t extensionSize)
    : m_driver(driver), m_name(std::move(name)), m_type(type), m_flags(flags), m_extensionSize(extensionSize),
      m_extension((extensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))
{
}

DeviceObject::~DeviceObject() = default;

} // namespace platform::kernel
