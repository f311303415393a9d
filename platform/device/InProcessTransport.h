#pragma once

// Device access by direct calls into an I/O manager of this process: what the unit tests use
// (driver, kernel layer and simulated machine linked into the test) and what components inside
// the driver service use. Handles are the I/O manager's own.

#include "platform/device/Transport.h"
#include "platform/kernel/FileObject.h"

namespace platform::kernel {
class IoManager;
}

namespace platform::device {

class QLPC_EXPORT InProcessTransport final : public Transport {
public:
    // Files are opened for `requestor` (the process itself unless told otherwise).
    explicit InProcessTransport(kernel::IoManager& io, kernel::Requestor requestor = kernel::Requestor::self());
    ~InProcessTransport() override;

    base::Result<DeviceHandle> open(std::string_view name) override;
    base::Status close(DeviceHandle handle) override;
    base::Status ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                       Overlapped& overlapped) override;
    base::Status internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                               uint32_t outputLength, Overlapped& overlapped) override;
    base::Status read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped) override;
    base::Status write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                       Overlapped& overlapped) override;
    base::Status cancelThread(DeviceHandle handle, uint64_t thread) override;

private:
    enum class Kind : uint8_t { Ioctl, InternalIoctl, Read, Write };
    base::Status start(Kind kind, DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                       uint32_t length, Overlapped& overlapped);

    kernel::IoManager& m_io;
    kernel::Requestor m_requestor;
};

} // namespace platform::device
