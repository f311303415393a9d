// The library's exported set is its list: the device-access interface, its transports and frames, nothing else.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

namespace {

// The names (without their parameter lists) the library exports.
const std::set<std::string> kExported = {
    "platform::device::InProcessTransport::InProcessTransport",
    "platform::device::InProcessTransport::cancelThread",
    "platform::device::InProcessTransport::close",
    "platform::device::InProcessTransport::internalIoctl",
    "platform::device::InProcessTransport::ioctl",
    "platform::device::InProcessTransport::open",
    "platform::device::InProcessTransport::read",
    "platform::device::InProcessTransport::start",
    "platform::device::InProcessTransport::write",
    "platform::device::InProcessTransport::~InProcessTransport",
    "platform::device::Overlapped::Overlapped",
    "platform::device::Overlapped::canWait",
    "platform::device::Overlapped::error",
    "platform::device::Overlapped::information",
    "platform::device::Overlapped::isPending",
    "platform::device::Overlapped::ntStatus",
    "platform::device::Overlapped::output",
    "platform::device::Overlapped::result",
    "platform::device::Overlapped::setCompletionRoutine",
    "platform::device::Overlapped::setWaitedOn",
    "platform::device::Overlapped::wait",
    "platform::device::Overlapped::~Overlapped",
    "platform::device::SocketTransport::SocketTransport",
    "platform::device::SocketTransport::cancelThread",
    "platform::device::SocketTransport::close",
    "platform::device::SocketTransport::connectionFor",
    "platform::device::SocketTransport::find",
    "platform::device::SocketTransport::internalIoctl",
    "platform::device::SocketTransport::ioctl",
    "platform::device::SocketTransport::open",
    "platform::device::SocketTransport::read",
    "platform::device::SocketTransport::setReopen",
    "platform::device::SocketTransport::write",
    "platform::device::SocketTransport::~SocketTransport",
    "platform::device::Transport::cancel",
    "platform::device::Transport::currentThread",
    "platform::device::Transport::setReopen",
    "platform::device::Transport::~Transport",
    "platform::device::decodeFrame",
    "platform::device::defaultTransport",
    "platform::device::deviceSocketDirectory[abi:cxx11]",
    "platform::device::deviceSocketPath[abi:cxx11]",
    "platform::device::dosDeviceLeaf[abi:cxx11]",
    "platform::device::encodeFrame",
    "platform::device::errorFromNtStatus",
    "platform::device::isClientFrame",
    "platform::device::setDefaultTransport",
    "typeinfo for platform::device::InProcessTransport",
    "typeinfo for platform::device::SocketTransport",
    "typeinfo for platform::device::Transport",
    "typeinfo name for platform::device::InProcessTransport",
    "typeinfo name for platform::device::SocketTransport",
    "typeinfo name for platform::device::Transport",
    "vtable for platform::device::InProcessTransport",
    "vtable for platform::device::SocketTransport",
    "vtable for platform::device::Transport",
};

TEST(DeviceExportsTest, TheLibraryExportsExactlyItsList)
{
    const auto found = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_device.so"), true);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, kExported);
}

} // namespace
