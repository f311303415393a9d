// The driver service under load: a thousand connections at once and a client that floods one
// of them with requests it never reads the answers of. The service's memory stays bounded and
// every other client is still served.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "platform/device/Frames.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "platform/device/Transport.h"
#include "platform/kernel/Status.h"
#include "tests/e2e/DaemonHarness.h"

namespace tests::e2e {
namespace {

using namespace platform::device;
using namespace platform::kernel;
using namespace driver;

constexpr size_t kConnections = 1000;
constexpr uint64_t kFloodRequests = 6000;
constexpr uint32_t kFloodReadBytes = 0x8000;
// What the flood may add to the service: its bounded share (256 requests of 32 KiB and a
// megabyte of answers) with room to spare, far below the 190 MB it took when nothing bounded it.
constexpr long kMaxGrowthKb = 64 * 1024;

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendFrame(int fd, const Frame& frame)
{
    auto bytes = encodeFrame(frame);
    return bytes.ok() &&
           ::send(fd, bytes.value().data(), bytes.value().size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.value().size());
}

std::optional<Frame> receiveFrame(int fd)
{
    std::vector<uint8_t> buffer(kMaxFrameBytes);
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0)
        return std::nullopt;
    auto frame = decodeFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    if (!frame.ok())
        return std::nullopt;
    return frame.value();
}

long residentKb(uint32_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(LoadTest, AThousandConnectionsAndAFloodLeaveTheOthersServed)
{
    // Descriptors for the connections on both sides: the service inherits the limit.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 3 * kConnections)
        GTEST_SKIP() << "the descriptor limit allows no thousand connections";
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    DaemonHarness harness("board slot=0\n");
    ASSERT_TRUE(harness.start());
    const uint32_t daemon = harness.processId();
    ASSERT_GT(daemon, 0u);
    const std::string path = deviceSocketPath("Tovex-0");

    std::vector<int> idle;
    for (size_t i = 0; i < kConnections; ++i) {
        const int fd = connectTo(path);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
        ASSERT_TRUE(sendFrame(fd, HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())}));
    }
    for (int fd : idle) {
        auto hello = receiveFrame(fd);
        ASSERT_TRUE(hello && std::holds_alternative<HelloFrame>(*hello));
    }
    const long before = residentKb(daemon);
    ASSERT_GT(before, 0);

    // The flood: reads that stay pending (no audio runs on a board that was not started), sent
    // without ever reading an answer.
    const int flooder = connectTo(path);
    ASSERT_GE(flooder, 0);
    ASSERT_TRUE(sendFrame(flooder, HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())}));
    ASSERT_TRUE(receiveFrame(flooder).has_value());
    ASSERT_TRUE(sendFrame(flooder, OpenFrame{1, "\\\\.\\Tovex-0"}));
    auto opened = receiveFrame(flooder);
    ASSERT_TRUE(opened && std::holds_alternative<OpenedFrame>(*opened));
    const uint64_t handle = std::get<OpenedFrame>(*opened).handle;
    ::fcntl(flooder, F_SETFL, O_NONBLOCK);
    uint64_t sent = 0;
    for (uint64_t request = 2; request < 2 + kFloodRequests; ++request) {
        auto bytes = encodeFrame(ReadFrame{request, handle, 1, 0, kFloodReadBytes}).value();
        if (::send(flooder, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            break; // the service stopped reading this client: that is the bound at work
        ++sent;
    }
    EXPECT_GT(sent, 256u);

    // Another client is served while all of that is held.
    SocketTransport transport;
    auto other = transport.open("\\\\.\\Tovex-0");
    ASSERT_TRUE(other.ok());
    Overlapped state;
    ASSERT_TRUE(transport.ioctl(*other, IOCTL_TOVEX_GET_STATE_BOARD, {}, TOVEX_BOARD_STATE::kSize, state).ok());
    ASSERT_TRUE(state.wait(10'000));
    EXPECT_EQ(state.ntStatus(), STATUS_SUCCESS);
    const long during = residentKb(daemon);
    EXPECT_LT(during - before, kMaxGrowthKb) << "before " << before << " kB, during " << during << " kB";

    (void)transport.close(*other);
    ::close(flooder);
    for (int fd : idle)
        ::close(fd);
    EXPECT_TRUE(harness.stop());
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
} // namespace tests::e2e
