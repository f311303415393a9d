// The library exports the channel's writer, reader, capture and address functions and nothing
// else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

std::string libraryFolder()
{
    if (const char* lib = std::getenv("QLPC_BUILD_LIB"))
        return lib;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib").string();
}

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
        "platform::debugout::Reader::receiveOne",
        "platform::debugout::Reader::Reader",
        "platform::debugout::Reader::~Reader",
        "platform::debugout::Reader::operator=",
        "platform::debugout::channelName",
        "platform::debugout::channelNameFor",
        "platform::debugout::channelAddress",
        "platform::debugout::encodeFrame",
        "platform::debugout::decodeFrame",
        "platform::debugout::abstractNameOwner",
        "platform::debugout::scanDiagReply",
    };
    const std::string command = "nm -D --defined-only -C " + libraryFolder() + "/libplatform_debugout.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string symbol(line);
        // "<address> <kind> <name>(<parameters>)"
        const size_t name = symbol.find(' ', symbol.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << symbol;
        symbol = symbol.substr(name + 1);
        symbol = symbol.substr(0, symbol.find_first_of("([\n"));
        exported.insert(symbol);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, expected);
}

} // namespace
