// One connection's protocol without a socket: the frames a client sends in, the frames that come
// back, and what the session leaves behind when it ends.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The groups are the ones the peer had when it connected: a process that changed them since,
// or one that took over the pid of a peer that went, is not taken for what it is now.
TEST(PeerCredentialsTest, GroupsAreTheOnesOfTheConnect)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change the process's groups";
    std::vector<gid_t> before(static_cast<size_t>(::getgroups(0, nullptr)));
    before.resize(static_cast<size_t>(::getgroups(static_cast<int>(before.size()), before.data())));
    const gid_t marker = 54321;
    ASSERT_EQ(::setgroups(1, &marker), 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    ASSERT_EQ(::setgroups(before.size(), before.data()), 0);

    auto peer = peerRequestor(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(peer.value().groups, std::vector<gid_t>{marker});
    EXPECT_EQ(peer.value().pid, ::getpid());
}

} // namespace
