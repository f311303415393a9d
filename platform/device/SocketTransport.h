#pragma once

// Device access through the driver service's socket: each open of "\\.\Tovex-N" is one
// connection to $QLPC_RUNDIR/dev/Tovex-N, on which the service opens the device for the
// caller's credentials. When the service goes, every request pending on its handles completes
// with STATUS_DEVICE_DOES_NOT_EXIST and new requests fail with DeviceNotConnected: the caller
// opens the device again once the service is back.

#include <map>
#include <memory>
#include <mutex>

#include "platform/device/Transport.h"

namespace platform::device {

namespace detail {
class ClientConnection;
}

class QLPC_EXPORT SocketTransport final : public Transport {
public:
    SocketTransport();
    // Closes every handle still open.
    ~SocketTransport() override;

    base::Result<DeviceHandle> open(std::string_view name) override;
    // InvalidParameter when called from a completion routine of the same handle (it waits for
    // the handle's requests to end).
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
    std::shared_ptr<detail::ClientConnection> find(DeviceHandle handle) const;

    mutable std::mutex m_lock;
    DeviceHandle m_nextHandle = 1;
    std::map<DeviceHandle, std::shared_ptr<detail::ClientConnection>> m_connections;
};

} // namespace platform::device
