// The library exports the channel's writer, reader, capture and address functions and nothing
// else.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(DebugOutExports, ExactlyTheChannelInterfaceIsExported)
{
    const std::set<std::string> expected = {
        "platform::debugout::write",
        "platform::debugout::writeWide",
        "platform::debugout::setCaptureSink",
        "platform::debugout::clearCaptureSink",
        "platform::debugout::CapturedOutput::CapturedOutput",
        "platform::debugout::CapturedOutput::~CapturedOutput",
        "platform::debugout::CapturedOutput::messages",
        "platform::debugout::CapturedOutput::texts",
        "platform::debugout::CapturedOutput::joined",
        "platform::debugout::CapturedOutput::clear",
        "platform::debugout::Reader::open",
        "platform::debugout::Reader::read",
        "platform::debugout::Reader::fd",
        "platform::debugout::Reader::channelName",
        "platform::debugout::Reader::untrustedCount",
        "platform::debugout::Reader::overflowCount",
        "platform::debugout::Reader::Reader",
        "platform::debugout::Reader::~Reader",
        "platform::debugout::Reader::operator=",
        "platform::debugout::channelName",
        "platform::debugout::channelNameFor",
        "platform::debugout::channelAddress",
        "platform::debugout::channelAddressIn",
        "platform::debugout::channelFolder",
        "platform::debugout::channelFileName",
        "platform::debugout::encodeFrame",
        "platform::debugout::decodeFrame",
        "platform::debugout::abstractNameOwner",
        "platform::debugout::scanDiagReply",
        "platform::debugout::trustedReader",
        "platform::debugout::droppedBehindCount",
    };
    // Without parameter lists or ABI tags.
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_debugout.so"),
                                                          tests::support::SymbolForm::Untagged);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, expected);
}

} // namespace
