// One connection's protocol without a socket: the frames a client sends in, the frames that come
// back, and what the session leaves behind when it ends.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/device/Frames.h"
#include "platform/kernel/host/PeerCredentials.h"
#include "platform/kernel/host/Session.h"
#include "platform/device/tests/FakeDriver.h"

using namespace platform;
using namespace platform::device;
using namespace platform::kernel;
using namespace platform::kernel::host;

namespace {

class SessionTest : public testing::Test {
protected:
    IoManager io;
    tests::device::FakeDriver driver{io};
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::function<void()>> posted;
    std::shared_ptr<Session> session = makeSession(false);

    std::shared_ptr<Session> makeSession(bool privileged)
    {
        return std::make_shared<Session>(
            io, "Tovex-0", Requestor::self(), privileged, [this](std::vector<uint8_t> f) { sent.push_back(f); },
            [this](std::function<void()> work) { posted.push_back(std::move(work)); });
    }
    bool feed(const Frame& frame) { return session->handle(encodeFrame(frame).value()); }
    void runPosted()
    {
        while (!posted.empty()) {
            auto work = std::move(posted);
            posted.clear();
            for (auto& w : work)
                w();
        }
    }
    Frame last() { return decodeFrame(sent.back()).value(); }
    uint64_t openUnit()
    {
        EXPECT_TRUE(feed(HelloFrame{kProtocolVersion, 1}));
        EXPECT_TRUE(feed(OpenFrame{1, "\\\\.\\Tovex-0"}));
        return std::get<OpenedFrame>(last()).handle;
    }
};

TEST_F(SessionTest, RequestsOnUnknownHandlesAndOtherUnitsAreAnsweredNotFatal)
{
    EXPECT_TRUE(feed(HelloFrame{kProtocolVersion, 1}));
    EXPECT_EQ(std::get<HelloFrame>(last()).version, kProtocolVersion);
    EXPECT_TRUE(feed(OpenFrame{1, "\\\\.\\Tovex-1"}));
    EXPECT_EQ(std::get<OpenedFrame>(last()).status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(feed(IoctlFrame{2, 77, 0, tests::device::kEchoCode, 0, {}, false}));
    EXPECT_EQ(std::get<CompletedFrame>(last()).status, STATUS_INVALID_HANDLE);
    EXPECT_TRUE(feed(CloseFrame{77}));
    EXPECT_EQ(std::get<ClosedFrame>(last()).status, STATUS_INVALID_HANDLE);
    // A cancel of a request that is not there: the answers crossed.
    EXPECT_TRUE(feed(CancelFrame{12345}));
}

TEST_F(SessionTest, ProtocolBreachesAreFatal)
{
    EXPECT_FALSE(feed(OpenFrame{1, "\\\\.\\Tovex-0"})); // before the hello
    session = makeSession(false);
    EXPECT_FALSE(feed(HelloFrame{kProtocolVersion + 1, 1}));
    session = makeSession(false);
    const uint64_t handle = openUnit();
    EXPECT_TRUE(feed(IoctlFrame{5, handle, 0, tests::device::kPendCode, 0, {}, false}));
    // The same id again while the first is pending.
    EXPECT_FALSE(feed(IoctlFrame{5, handle, 0, tests::device::kEchoCode, 0, {}, false}));
    session->shutdown();
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(SessionTest, CompletionsGoThroughTheLoopAndShutdownLeavesNothing)
{
    const uint64_t handle = openUnit();
    const std::vector<uint8_t> input{1, 2, 3};
    EXPECT_TRUE(feed(IoctlFrame{2, handle, 0, tests::device::kEchoCode, 3, input, false}));
    EXPECT_TRUE(feed(IoctlFrame{3, handle, 0, tests::device::kPendCode, 0, {}, false}));
    EXPECT_TRUE(feed(IoctlFrame{4, handle, 0, tests::device::kEchoCode, 0, {}, true}));
    const size_t before = sent.size();
    EXPECT_EQ(session->pendingRequests(), 2u); // the echo's answer waits for the loop
    EXPECT_EQ(std::get<CompletedFrame>(last()).status, STATUS_ACCESS_DENIED); // not privileged
    runPosted();
    ASSERT_EQ(sent.size(), before + 1);
    auto echo = std::get<CompletedFrame>(last());
    EXPECT_EQ(echo.request, 2u);
    EXPECT_EQ(std::vector<uint8_t>(echo.output.begin(), echo.output.end()), input);
    EXPECT_EQ(session->pendingRequests(), 1u);

    session->shutdown();
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(driver.cleanups.load(), 1);
    EXPECT_EQ(driver.closes.load(), 1);
    EXPECT_EQ(io.openHandles(), 0u);
    runPosted();
    EXPECT_EQ(sent.size(), before + 1); // nothing is sent once the session ended
    EXPECT_FALSE(feed(HelloFrame{kProtocolVersion, 1}));
}

TEST(PeerCredentialsTest, GroupsLineOfAStatusText)
{
    struct Case {
        const char* text;
        std::vector<gid_t> groups;
    };
    const Case cases[] = {
        {"Name:\tx\nGroups:\t4 24 27 \nNStgid:\t1\n", {4, 24, 27}},
        {"Groups:\n", {}},
        {"Name:\tx\n", {}},
        {"Groups:\t1 x 3\n", {}},
        {"Groups:\t99999999999\n", {}},
        {"Groups:\t7", {7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseStatusGroups(c.text), c.groups) << c.text;
}

} // namespace
