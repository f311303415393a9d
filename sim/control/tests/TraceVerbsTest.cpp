// The boards' trace verbs: qlpcsim's trace command line, and the verbs against a machine of
// stepped boards before their application runs (the records go through the firmware once it
// runs, which the end-to-end trace monitor test shows).

#include <gtest/gtest.h>

#include "sim/control/ControlServer.h"
#include "sim/control/TraceVerbs.h"
#include "sim/control/qlpcsim/CommandLine.h"

namespace sim::control {
namespace {

using platform::base::ByteWriter;
using platform::base::ErrorCode;
using Bytes = std::vector<uint8_t>;

TEST(QlpcsimTraceCommandLineTest, TraceTakesASlotAPortAKindAndItsBytes)
{
    const auto parse = [](std::vector<std::string> arguments) { return tool::parseCommandLine(arguments).options; };
    auto trace = parse({"trace", "0", "3", "1", "21000A000100"});
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->command, tool::Command::Trace);
    EXPECT_EQ(trace->slot, 0u);
    EXPECT_EQ(trace->port, 3);
    EXPECT_EQ(trace->traceKind, 1);
    EXPECT_EQ(trace->bytes, (Bytes{0x21, 0, 0x0A, 0, 1, 0}));
    auto bare = parse({"trace", "1", "5", "0"});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->bytes.empty());
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"trace", "0", "3"}, {"trace", "0", "3", "1", "zz"}, {"trace", "0", "3", "70000"}, {"trace", "99", "3", "1"}}) {
        SCOPED_TRACE(arguments.size());
        EXPECT_FALSE(parse(arguments));
    }
}

TEST(TraceVerbsTest, RecordsAndMasksOfABoardThatDoesNotRunYet)
{
    Machine machine{board::RunMode::Stepped};
    ControlServer server{machine};
    ASSERT_TRUE(machine.addBoard(BoardSpec{}).ok());
    const auto call = [&](TraceVerb verb, const Bytes& body) {
        return static_cast<ErrorCode>(server.handle({static_cast<uint16_t>(verb), 1, body}).error);
    };
    const auto record = [](uint32_t slot, uint16_t port, size_t bytes) {
        ByteWriter out;
        out.u32(slot).u16(port).u16(0).u16(static_cast<uint16_t>(bytes));
        for (size_t i = 0; i < bytes; ++i)
            out.u8('x');
        return out.take();
    };
    const auto address = [](uint32_t slot, uint16_t port) {
        ByteWriter out;
        out.u32(slot).u16(port);
        return out.take();
    };
    // The application posts nothing before it runs.
    EXPECT_EQ(call(TraceVerb::TraceRecord, record(0, 3, 92)), ErrorCode::NotReady);
    EXPECT_EQ(call(TraceVerb::TraceRecord, record(0, 3, 93)), ErrorCode::InvalidParameter);
    EXPECT_EQ(call(TraceVerb::TraceRecord, record(0, 16, 1)), ErrorCode::InvalidParameter);
    EXPECT_EQ(call(TraceVerb::TraceRecord, record(2, 3, 1)), ErrorCode::FileNotFound);
    Bytes cut = record(0, 3, 5);
    cut.pop_back();
    EXPECT_EQ(call(TraceVerb::TraceRecord, cut), ErrorCode::InvalidParameter);

    // A port's mask is 0 until the host sets one.
    const ControlAnswer mask = server.handle({static_cast<uint16_t>(TraceVerb::TraceMask), 1, address(0, 3)});
    ASSERT_EQ(mask.error, 0u);
    EXPECT_EQ(mask.body, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(call(TraceVerb::TraceMask, address(0, 0xFFFF)), ErrorCode::InvalidParameter);
    EXPECT_EQ(call(TraceVerb::TraceMask, address(5, 0)), ErrorCode::FileNotFound);
}

} // namespace
} // namespace sim::control
