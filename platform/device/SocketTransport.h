#pragma once

// Device access through the driver service's socket: each open of "\\.\Tovex-N" is one
// connection to $QLPC_RUNDIR/dev/Tovex-N, on which the service opens the device for the
// caller's credentials. When the service goes, every request pending on its handles completes
// with STATUS_DEVICE_DOES_NOT_EXIST. A later request on such a handle opens the device again by
// its name (tried once per kReopenIntervalMs at most) and goes out on the new connection; while
// the service is down it fails with DeviceNotConnected. The handle at the service is a new one:
// what the driver held for the old one (a channel's waiter, a ring's owner) is gone with it.
// setReopen(handle, false) keeps a lost handle lost: its caller opens again itself.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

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
    base::Status setReopen(DeviceHandle handle, bool reopen) override;

    static constexpr int64_t kReopenIntervalMs = 100;

private:
    struct Entry {
        std::shared_ptr<detail::ClientConnection> connection;
        std::string name;
        std::string leaf;
        bool reopen = true;
        bool reopening = false;
        int64_t reopenAfterMs = 0;
    };

    std::shared_ptr<detail::ClientConnection> find(DeviceHandle handle) const;
    // The handle's connection for a new request: a lost one is replaced first when it may be.
    std::shared_ptr<detail::ClientConnection> connectionFor(DeviceHandle handle);

    mutable std::shared_mutex m_lock; // shared: a request's look-up
    DeviceHandle m_nextHandle = 1;
    std::map<DeviceHandle, Entry> m_connections;
};

} // namespace platform::device
