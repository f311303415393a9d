// The library's exported set is its list: the device-access interface, its transports and frames, nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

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
    "platform::device::Overlapped::error",
    "platform::device::Overlapped::information",
    "platform::device::Overlapped::isPending",
    "platform::device::Overlapped::ntStatus",
    "platform::device::Overlapped::output",
    "platform::device::Overlapped::result",
    "platform::device::Overlapped::setCompletionRoutine",
    "platform::device::Overlapped::wait",
    "platform::device::Overlapped::~Overlapped",
    "platform::device::SocketTransport::SocketTransport",
    "platform::device::SocketTransport::cancelThread",
    "platform::device::SocketTransport::close",
    "platform::device::SocketTransport::find",
    "platform::device::SocketTransport::internalIoctl",
    "platform::device::SocketTransport::ioctl",
    "platform::device::SocketTransport::open",
    "platform::device::SocketTransport::read",
    "platform::device::SocketTransport::write",
    "platform::device::SocketTransport::~SocketTransport",
    "platform::device::Transport::cancel",
    "platform::device::Transport::currentThread",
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
    const char* libDir = std::getenv("QLPC_BUILD_LIB");
    ASSERT_NE(libDir, nullptr);
    const std::string command = std::string("nm -DC --defined-only ") + libDir + "/libplatform_device.so 2>/dev/null";
    FILE* listing = ::popen(command.c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::set<std::string> found;
    char line[4096];
    while (std::fgets(line, sizeof line, listing)) {
        std::string entry(line);
        // "<address> <type> <name>"
        size_t nameAt = entry.find(' ', entry.find(' ') + 1);
        if (nameAt == std::string::npos)
            continue;
        std::string name = entry.substr(nameAt + 1);
        name = name.substr(0, name.find_first_of("(\n"));
        // Version nodes appear as absolute symbols of their own.
        if (name.rfind("platform_", 0) == 0 || name.empty())
            continue;
        found.insert(name);
    }
    ASSERT_EQ(::pclose(listing), 0);
    EXPECT_EQ(found, kExported);
}

} // namespace
