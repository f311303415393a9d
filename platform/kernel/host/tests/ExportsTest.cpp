// The library's exported set is its list: the device host, its sessions and the peer credentials, nothing else.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

namespace {

// The names (without their parameter lists) the library exports.
const std::set<std::string> kExported = {
    "platform::kernel::host::DeviceHost::DeviceHost",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::close",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::drop",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::flush",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::readFrom",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::run",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::runQueue",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::start",
    "platform::kernel::host::DeviceHost::Loop::Dispatcher::wake",
    "platform::kernel::host::DeviceHost::Loop::accept",
    "platform::kernel::host::DeviceHost::Loop::addDevice",
    "platform::kernel::host::DeviceHost::Loop::admit",
    "platform::kernel::host::DeviceHost::Loop::backOff",
    "platform::kernel::host::DeviceHost::Loop::connections",
    "platform::kernel::host::DeviceHost::Loop::devices[abi:cxx11]",
    "platform::kernel::host::DeviceHost::Loop::dispatcherOf",
    "platform::kernel::host::DeviceHost::Loop::ended",
    "platform::kernel::host::DeviceHost::Loop::listen",
    "platform::kernel::host::DeviceHost::Loop::pendingRequests",
    "platform::kernel::host::DeviceHost::Loop::refreshDevices",
    "platform::kernel::host::DeviceHost::Loop::removeDevice",
    "platform::kernel::host::DeviceHost::Loop::resumeListeners",
    "platform::kernel::host::DeviceHost::Loop::run",
    "platform::kernel::host::DeviceHost::Loop::runQueue",
    "platform::kernel::host::DeviceHost::Loop::start",
    "platform::kernel::host::DeviceHost::Loop::stop",
    "platform::kernel::host::DeviceHost::Loop::unlisten",
    "platform::kernel::host::DeviceHost::acceptBackOffs",
    "platform::kernel::host::DeviceHost::addDevice",
    "platform::kernel::host::DeviceHost::connections",
    "platform::kernel::host::DeviceHost::defaultPrivilege",
    "platform::kernel::host::DeviceHost::devices[abi:cxx11]",
    "platform::kernel::host::DeviceHost::pendingRequests",
    "platform::kernel::host::DeviceHost::refreshDevices",
    "platform::kernel::host::DeviceHost::refusedConnections",
    "platform::kernel::host::DeviceHost::removeDevice",
    "platform::kernel::host::DeviceHost::start",
    "platform::kernel::host::DeviceHost::stop",
    "platform::kernel::host::DeviceHost::~DeviceHost",
    "platform::kernel::host::Session::Session",
    "platform::kernel::host::Session::answerOnce",
    "platform::kernel::host::Session::close",
    "platform::kernel::host::Session::completeNow",
    "platform::kernel::host::Session::counted",
    "platform::kernel::host::Session::finish",
    "platform::kernel::host::Session::handle",
    "platform::kernel::host::Session::handleFrame",
    "platform::kernel::host::Session::open",
    "platform::kernel::host::Session::sendFrame",
    "platform::kernel::host::Session::shutdown",
    "platform::kernel::host::Session::submit",
    "platform::kernel::host::Session::~Session",
    "platform::kernel::host::peerRequestor",
};

// A change to an exported class usually has to change the list too. Session carries its export
// mark on the whole class, so its private members defined out of line, such as answerOnce and
// finish, are in the list beside handle and shutdown, while those defined in the class body, such
// as peer and owns, are not. Moving a body between header and source can therefore change the
// exported set without any change to the interface.
TEST(DeviceHostExportsTest, TheLibraryExportsExactlyItsList)
{
    // The names come from the shared library itself, found by its file name, so renaming the
    // library means changing the string here as well.
    const auto found = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_devicehost.so"), true);
    // Must stop the test here: the next line dereferences the result, which is undefined when it
    // holds no value.
    ASSERT_TRUE(found.has_value());
    // Equality fails in both directions: on a name that is exported but not listed, and on a
    // listed name that is no longer exported. Names carry no parameter lists and a set keeps one
    // of each, so a second overload of Session::open would still be the one entry and pass
    // unnoticed.
    EXPECT_EQ(*found, kExported);
}

} // namespace
