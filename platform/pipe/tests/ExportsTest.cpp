// The library's exported set is its list: the pipe layer's classes and functions, nothing else.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

namespace {

// The names (without their parameter lists) the library exports.
const std::set<std::string> kExported = {
    "platform::pipe::NamedPipe::NamedPipe",
    "platform::pipe::NamedPipe::~NamedPipe",
    "platform::pipe::NamedPipe::close",
    "platform::pipe::NamedPipe::connect",
    "platform::pipe::NamedPipe::create",
    "platform::pipe::NamedPipe::disconnect",
    "platform::pipe::NamedPipe::mayConnect",
    "platform::pipe::NamedPipe::onClientArrives",
    "platform::pipe::Overlapped::Overlapped",
    "platform::pipe::Overlapped::~Overlapped",
    "platform::pipe::Overlapped::bytesTransferred",
    "platform::pipe::Overlapped::isPending",
    "platform::pipe::Overlapped::result",
    "platform::pipe::Overlapped::status",
    "platform::pipe::PipeClient::PipeClient",
    "platform::pipe::PipeClient::~PipeClient",
    "platform::pipe::PipeClient::open",
    "platform::pipe::PipeEnd::PipeEnd",
    "platform::pipe::PipeEnd::~PipeEnd",
    "platform::pipe::PipeEnd::cancelIo",
    "platform::pipe::PipeEnd::close",
    "platform::pipe::PipeEnd::detachConnectionLocked",
    "platform::pipe::PipeEnd::dropWatches",
    "platform::pipe::PipeEnd::failureAfter",
    "platform::pipe::PipeEnd::forgetLocked",
    "platform::pipe::PipeEnd::onReadable",
    "platform::pipe::PipeEnd::onWritable",
    "platform::pipe::PipeEnd::peek",
    "platform::pipe::PipeEnd::read",
    "platform::pipe::PipeEnd::readEx",
    "platform::pipe::PipeEnd::startRead",
    "platform::pipe::PipeEnd::startWrite",
    "platform::pipe::PipeEnd::state",
    "platform::pipe::PipeEnd::stateErrorLocked",
    "platform::pipe::PipeEnd::usableConnection",
    "platform::pipe::PipeEnd::write",
    "platform::pipe::PipeEnd::writeEx",
    "platform::pipe::SingleInstance::SingleInstance",
    "platform::pipe::SingleInstance::~SingleInstance",
    "platform::pipe::SingleInstance::acquire",
    "platform::pipe::SingleInstance::operator=",
    "platform::pipe::SingleInstance::release",
    "platform::pipe::encodeHandshake",
    "platform::pipe::parseHandshake",
    "platform::pipe::pipeLeafName[abi:cxx11]",
    "platform::pipe::pipeSocketPath[abi:cxx11]",
    "platform::pipe::runDirectory[abi:cxx11]",
    "typeinfo for platform::pipe::NamedPipe",
    "typeinfo for platform::pipe::PipeClient",
    "typeinfo for platform::pipe::PipeEnd",
    "typeinfo name for platform::pipe::NamedPipe",
    "typeinfo name for platform::pipe::PipeClient",
    "typeinfo name for platform::pipe::PipeEnd",
    "vtable for platform::pipe::NamedPipe",
    "vtable for platform::pipe::PipeClient",
    "vtable for platform::pipe::PipeEnd",
};

// Set equality works in both directions: a symbol the library newly exports fails the test until
// it is listed, and so does a listed name the library no longer has. Overloads share one entry
// because parameter lists are dropped, so a further overload of a listed name goes unnoticed.
// SingleInstance::held, defined in its class body, is not on the list, while acquire and release
// are. The [abi:cxx11] entries carry libstdc++'s tag for its newer std::string, so the list fits a
// build with that ABI.
TEST(PipeExportsTest, TheLibraryExportsExactlyItsList)
{
    const auto found = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_pipe.so"), true);
    // Stops here when no symbols could be read, since the comparison below dereferences the
    // optional.
    ASSERT_TRUE(found.has_value());
    // Both sides are sorted sets, so the order of the list above has no effect. gtest prints only
    // the first 32 elements of a container, so with a list this long the differing name may be
    // missing from the failure message.
    EXPECT_EQ(*found, kExported);
}

} // namespace
