#pragma once

// One I/O manager with the fake driver's devices, and a transport onto it: the in-process one,
// or the socket one through a device host serving the same I/O manager.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/device/InProcessTransport.h"
#include "platform/device/SocketTransport.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/host/DeviceHost.h"
#include "tests/support/TempRoots.h"
#include "platform/device/tests/FakeDriver.h"

namespace tests::device {

enum class Via { InProcess, Socket };

inline const char* viaName(const testing::TestParamInfo<Via>& info)
{
    return info.param == Via::InProcess ? "InProcess" : "Socket";
}

class DeviceFixture {
public:
    explicit DeviceFixture(Via via, platform::kernel::host::DeviceHostOptions options = {}, unsigned units = 1)
        : driver(io, units)
    {
        if (via == Via::Socket) {
            host.emplace(io, std::move(options));
            EXPECT_TRUE(host->start().ok());
            transport = std::make_shared<platform::device::SocketTransport>();
        } else {
            transport = std::make_shared<platform::device::InProcessTransport>(io);
        }
    }
    ~DeviceFixture()
    {
        transport.reset();
        if (host)
            host->stop();
    }

    tests::support::TempRoots roots;
    platform::kernel::IoManager io;
    FakeDriver driver;
    std::optional<platform::kernel::host::DeviceHost> host;
    std::shared_ptr<platform::device::Transport> transport;
};

} // namespace tests::device
