// What only the socket transport has: the device sockets of the host, peers as requestors, the
// privilege of internal device control, clients that die or misbehave, devices that come and go
// and a service that goes away.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <optional>
#include <cstring>
#include <thread>

#include "platform/base/Wait.h"
#include "platform/device/DeviceError.h"
#include "platform/device/Frames.h"
#include "platform/device/tests/DeviceFixture.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"

#include <future>

using namespace platform;
using namespace platform::device;
using namespace tests::device;
using base::ErrorCode;

namespace {

constexpr const char* kUnit0 = "\\\\.\\Tovex-0";

int connectRaw(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendFrame(int fd, const Frame& frame)
{
    auto bytes = encodeFrame(frame).value();
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST(DeviceSocketTest, SocketIsOwnerAndGroupOnlyWithTheDeviceGroup)
{
    const gid_t group = tests::support::spareGroup();
    kernel::host::DeviceHostOptions options;
    options.deviceGroup = group;
    DeviceFixture fixture(Via::Socket, options);
    struct stat info{};
    ASSERT_EQ(::stat(deviceSocketPath("Tovex-0").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, group);
    fixture.host->stop();
    EXPECT_NE(::stat(deviceSocketPath("Tovex-0").c_str(), &info), 0);
}

TEST(DeviceSocketTest, UnprivilegedPeerIsItsOwnRequestorAndIsRefusedInternalIoctl)
{
    auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t group = tests::support::spareGroup();
    kernel::host::DeviceHostOptions options;
    options.deviceGroup = group;
    DeviceFixture fixture(Via::Socket, options);
    fixture.roots.shareWith(group);

    // The checks run in a program of their own: the forked child only switches user and
    // starts it, as nothing else is safe in a child of a process with threads.
    const std::string client = tests::support::program("device_test_client");
    auto runClient = [&](std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>(client.c_str())};
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(client.c_str(), argv.data());
        return 99;
    };
    const int result = tests::support::runAs(*user, {group}, [&] {
        return runClient({"peer", kUnit0, std::to_string(group)});
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fixture.driver.internals.load(), 0);
    EXPECT_GE(fixture.driver.creates.load(), 1);

    // Outside the device group the socket does not let the user in.
    const int outsider = tests::support::runAs(*user, {}, [&] { return runClient({"refused", kUnit0}); });
    EXPECT_EQ(outsider, 0);
}

TEST(DeviceSocketTest, KilledClientLeavesNoPendingRequest)
{
    DeviceFixture fixture(Via::Socket);
    tests::support::SpawnOptions options;
    options.environment = fixture.roots.environment();
    auto client = tests::support::Process::spawn(tests::support::program("device_test_client"), {"hold", kUnit0}, options);
    ASSERT_GT(client.pid(), 0);
    ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.driver.pending() == 2; })) << client.output();
    EXPECT_EQ(fixture.io.openHandles(), 1u);
    client.kill(SIGKILL);
    (void)client.wait();
    EXPECT_TRUE(tests::support::waitUntil([&] {
        return fixture.driver.pending() == 0 && fixture.io.openHandles() == 0 && fixture.driver.closes.load() == 1;
    }));
    EXPECT_EQ(fixture.driver.cleanups.load(), 1);
    EXPECT_TRUE(tests::support::waitUntil([&] { return fixture.host->connections() == 0; }));
}

TEST(DeviceSocketTest, MalformedFrameClosesOnlyThatConnection)
{
    DeviceFixture fixture(Via::Socket);
    auto good = fixture.transport->open(kUnit0);
    ASSERT_TRUE(good.ok());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"unknown type", {0x63, 0x00, 0x00, 0x00}},
        {"reserved field set", {0x08, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated", {0x08, 0x00, 0x00, 0x00, 1, 0, 0}},
        {"service frame from a client", encodeFrame(ClosedFrame{1, 0}).value()},
        {"second hello", encodeFrame(HelloFrame{kProtocolVersion, 1}).value()},
    };
    for (const Case& c : cases) {
        const int fd = connectRaw(deviceSocketPath("Tovex-0"));
        ASSERT_GE(fd, 0);
        sendFrame(fd, HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())});
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        // Perhaps the service's hello, then the end of the connection.
        std::vector<uint8_t> buffer(kMaxFrameBytes);
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0)
            got = ::recv(fd, buffer.data(), buffer.size(), 0);
        EXPECT_EQ(got, 0) << c.what;
        ::close(fd);
    }
    // A request before the hello breaks the protocol too.
    {
        const int fd = connectRaw(deviceSocketPath("Tovex-0"));
        sendFrame(fd, OpenFrame{1, kUnit0});
        std::vector<uint8_t> buffer(kMaxFrameBytes);
        EXPECT_EQ(::recv(fd, buffer.data(), buffer.size(), 0), 0);
        ::close(fd);
    }
    Overlapped overlapped;
    ASSERT_TRUE(fixture.transport->ioctl(good.value(), kEchoCode, {}, 0, overlapped).ok());
    EXPECT_TRUE(overlapped.result(base::kInfinite).ok());
    EXPECT_EQ(fixture.host->connections(), 1u);
    EXPECT_TRUE(fixture.transport->close(good.value()).ok());
}

// A caller waiting on its record reads the service's answers on its own thread (its routine
// runs there, not on the connection's reader), the answers of other requests of the connection
// meanwhile too; once it left, the reader takes them again.
TEST(DeviceSocketTest, AWaitingCallerReadsTheAnswersItself)
{
    DeviceFixture fixture(Via::Socket);
    auto opened = fixture.transport->open(kUnit0);
    ASSERT_TRUE(opened.ok());
    const DeviceHandle handle = opened.value();
    auto word = [](uint32_t value) { return std::vector<uint8_t>{static_cast<uint8_t>(value), 0, 0, 0}; };
    std::atomic<std::thread::id> ownThread{};
    std::atomic<std::thread::id> otherThread{};
    std::atomic<ErrorCode> closeInRoutine{ErrorCode::Success};
    Overlapped own(nullptr, [&](const Completion&) {
        ownThread = std::this_thread::get_id();
        // The routine runs while its thread handles the connection's frames: closing from
        // there would wait for a frame only this thread can read.
        closeInRoutine = fixture.transport->close(handle).error();
    });
    auto otherEvent = base::Event::create(base::ResetMode::Manual, false).value();
    Overlapped other(otherEvent, [&](const Completion&) { otherThread = std::this_thread::get_id(); });
    ASSERT_TRUE(fixture.transport->ioctl(handle, kLaterCode, word(1), 4, own).ok());
    ASSERT_TRUE(fixture.transport->ioctl(handle, kLaterCode, word(2), 4, other).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.driver.pending() == 2; }));
    {
        tests::support::TestClockScope clock;
        std::thread::id waiterId;
        std::atomic<bool> answered{false};
        std::thread waiter([&] {
            waiterId = std::this_thread::get_id();
            answered = own.wait(60'000);
        });
        ASSERT_TRUE(clock->waitForSleepers(1)); // the waiter reads the socket
        ASSERT_TRUE(fixture.driver.completeLater(2));
        ASSERT_TRUE(tests::support::waitUntil([&] { return otherEvent->isSet(); }));
        EXPECT_TRUE(own.isPending());
        ASSERT_TRUE(fixture.driver.completeLater(1));
        waiter.join();
        EXPECT_TRUE(answered.load());
        EXPECT_EQ(ownThread.load(), waiterId);
        EXPECT_EQ(otherThread.load(), waiterId) << "another request's answer, read by the waiting caller";
        EXPECT_EQ(closeInRoutine.load(), ErrorCode::InvalidParameter);
    }
    EXPECT_EQ(own.ntStatus(), kernel::STATUS_SUCCESS);
    // Nobody waits on the record: the reader completes it.
    auto event = base::Event::create(base::ResetMode::Manual, false).value();
    Overlapped byEvent(event, [&](const Completion&) { otherThread = std::this_thread::get_id(); });
    ASSERT_TRUE(fixture.transport->ioctl(handle, kEchoCode, word(3), 4, byEvent).ok());
    ASSERT_TRUE(base::waitOne(event, 10'000).signalled());
    EXPECT_NE(otherThread.load(), std::this_thread::get_id());
    EXPECT_TRUE(fixture.transport->close(handle).ok());
}

// The device's dispatcher reads a client's frames and runs them itself; what a completion leaves
// for it (forgetting the request) waits for its next wake-up, which at the latest is that
// client's next frame: an id just answered is free again in the very next frame, and nothing
// counts as pending once the answer is out, whichever thread completed the request.
TEST(DeviceSocketTest, AnAnsweredRequestsIdIsFreeAgainInTheNextFrame)
{
    DeviceFixture fixture(Via::Socket);
    const int fd = connectRaw(deviceSocketPath("Tovex-0"));
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> buffer(kMaxFrameBytes);
    auto receive = [&]() -> std::optional<Frame> {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return std::nullopt;
        auto frame = decodeFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        return frame.ok() ? std::optional<Frame>(frame.value()) : std::nullopt;
    };
    sendFrame(fd, HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())});
    ASSERT_TRUE(receive().has_value());
    sendFrame(fd, OpenFrame{1, kUnit0});
    auto opened = receive();
    ASSERT_TRUE(opened && std::holds_alternative<OpenedFrame>(*opened));
    const uint64_t handle = std::get<OpenedFrame>(*opened).handle;

    for (uint32_t round = 0; round < 100; ++round) {
        // Odd rounds are completed by this thread, not the dispatcher.
        const bool later = round % 2 == 1;
        const std::vector<uint8_t> input{static_cast<uint8_t>(round), 0, 0, 0};
        sendFrame(fd, IoctlFrame{7, handle, 0, later ? kLaterCode : kEchoCode, 4, input, false});
        if (later) {
            ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.driver.pending() == 1; }));
            ASSERT_TRUE(fixture.driver.completeLater(round));
        }
        auto answer = receive();
        ASSERT_TRUE(answer.has_value()) << "round " << round << ": the connection was closed";
        ASSERT_TRUE(std::holds_alternative<CompletedFrame>(*answer));
        EXPECT_EQ(std::get<CompletedFrame>(*answer).request, 7u);
        EXPECT_EQ(std::get<CompletedFrame>(*answer).status, kernel::STATUS_SUCCESS);
        EXPECT_EQ(fixture.host->pendingRequests(), 0u) << "round " << round;
    }
    ::close(fd);
    EXPECT_TRUE(tests::support::waitUntil([&] { return fixture.host->connections() == 0; }));
}

// The loop never calls the driver: a dispatch that takes its time on one device leaves the
// clients of another answered, and the loop itself still takes connections.
TEST(DeviceSocketTest, ASlowDispatchHoldsUpOnlyItsOwnDevice)
{
    DeviceFixture fixture(Via::Socket, {}, 2);
    auto unit0 = fixture.transport->open(kUnit0);
    auto unit1 = fixture.transport->open("\\\\.\\Tovex-1");
    ASSERT_TRUE(unit0.ok() && unit1.ok());
    Overlapped slow;
    ASSERT_TRUE(fixture.transport->ioctl(unit0.value(), kGateCode, {}, 0, slow).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.driver.inGate.load() == 1; }));

    Overlapped other;
    const std::vector<uint8_t> input{7, 8};
    ASSERT_TRUE(fixture.transport->ioctl(unit1.value(), kEchoCode, input, 2, other).ok());
    EXPECT_TRUE(other.result(5000).ok());
    auto another = fixture.transport->open("\\\\.\\Tovex-1");
    EXPECT_TRUE(another.ok());
    EXPECT_FALSE(slow.wait(0));

    fixture.driver.openGate();
    EXPECT_TRUE(slow.result(base::kInfinite).ok());
    if (another.ok()) {
        EXPECT_TRUE(fixture.transport->close(another.value()).ok());
    }
    EXPECT_TRUE(fixture.transport->close(unit0.value()).ok());
    EXPECT_TRUE(fixture.transport->close(unit1.value()).ok());
}

// What one client may hold: connections per user, handles per connection, requests outstanding
// per connection. Beyond them a connection is closed at once, and an open or a request is
// answered STATUS_INSUFFICIENT_RESOURCES; what was within them works on.
TEST(DeviceSocketTest, ConnectionsHandlesAndRequestsAreBounded)
{
    kernel::host::DeviceHostOptions options;
    options.maxConnectionsPerUser = 2;
    options.maxHandlesPerConnection = 1;
    options.maxRequestsPerConnection = 2;
    DeviceFixture fixture(Via::Socket, options);
    auto first = fixture.transport->open(kUnit0);
    ASSERT_TRUE(first.ok());

    // A second handle on one connection.
    const int raw = connectRaw(deviceSocketPath("Tovex-0"));
    ASSERT_GE(raw, 0);
    std::vector<uint8_t> buffer(kMaxFrameBytes);
    auto answer = [&] {
        const ssize_t got = ::recv(raw, buffer.data(), buffer.size(), 0);
        return decodeFrame(std::span<const uint8_t>(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0));
    };
    sendFrame(raw, HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())});
    ASSERT_TRUE(answer().ok());
    sendFrame(raw, OpenFrame{1, kUnit0});
    auto opened = answer();
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(kernel::ntSuccess(std::get<OpenedFrame>(opened.value()).status));
    sendFrame(raw, OpenFrame{2, kUnit0});
    opened = answer();
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(std::get<OpenedFrame>(opened.value()).status, kernel::STATUS_INSUFFICIENT_RESOURCES);

    // A third connection of the same user.
    EXPECT_FALSE(fixture.transport->open(kUnit0).ok());
    EXPECT_EQ(fixture.host->refusedConnections(), 1u);

    // A third request outstanding on one connection.
    Overlapped held[3];
    ASSERT_TRUE(fixture.transport->ioctl(first.value(), kPendCode, {}, 0, held[0]).ok());
    ASSERT_TRUE(fixture.transport->ioctl(first.value(), kPendCode, {}, 0, held[1]).ok());
    (void)fixture.transport->ioctl(first.value(), kPendCode, {}, 0, held[2]);
    ASSERT_TRUE(held[2].wait(5000));
    EXPECT_EQ(held[2].ntStatus(), kernel::STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(tests::support::waitUntil([&] { return fixture.driver.pending() == 2; }));

    ::close(raw);
    ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.host->connections() == 1; }));
    auto again = fixture.transport->open(kUnit0);
    EXPECT_TRUE(again.ok());
    if (again.ok()) {
        EXPECT_TRUE(fixture.transport->close(again.value()).ok());
    }
    EXPECT_TRUE(fixture.transport->close(first.value()).ok());
    EXPECT_EQ(fixture.driver.pending(), 0u);
}

// Out of descriptors, the listener rests instead of waking the loop for a connection it cannot
// take, and the connection waiting is taken once a descriptor is free again.
TEST(DeviceSocketTest, OutOfDescriptorsTheListenerRestsAndComesBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (UBSan tests memory through a pipe), so with
    // one descriptor left they report errors of their own; the plain build runs this test.
    GTEST_SKIP() << "needs the process's descriptors to itself";
#endif
    kernel::host::DeviceHostOptions options;
    options.acceptBackOffMs = 60'000; // only a freed descriptor brings it back within the test
    DeviceFixture fixture(Via::Socket, options);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Sockets made while descriptors are there; connected once they are not.
    int clients[2];
    for (int& fd : clients)
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const int next = ::dup(0);
    ASSERT_GE(next, 0);
    ::close(next);
    // One descriptor left: the first connection takes it, the second finds none.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(next + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, deviceSocketPath("Tovex-0").c_str(), sizeof(address.sun_path) - 1);
    for (int fd : clients)
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const bool rested = tests::support::waitUntil([&] { return fixture.host->acceptBackOffs() >= 1; });
    const size_t connectionsWhileTight = fixture.host->connections();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(rested);
    EXPECT_EQ(connectionsWhileTight, 1u);

    // The first one goes: its descriptor is free, and the second is taken and served.
    ::close(clients[0]);
    sendFrame(clients[1], HelloFrame{kProtocolVersion, static_cast<uint32_t>(::getpid())});
    std::vector<uint8_t> buffer(kMaxFrameBytes);
    timeval timeout{10, 0};
    ::setsockopt(clients[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const ssize_t got = ::recv(clients[1], buffer.data(), buffer.size(), 0);
    ASSERT_GT(got, 0);
    auto hello = decodeFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    ASSERT_TRUE(hello.ok());
    EXPECT_TRUE(std::holds_alternative<HelloFrame>(hello.value()));
    ::close(clients[1]);
}

TEST(DeviceSocketTest, DevicesComeAndGo)
{
    DeviceFixture fixture(Via::Socket);
    EXPECT_EQ(fixture.host->devices(), std::vector<std::string>{"Tovex-0"});

    fixture.driver.addUnit(1);
    fixture.host->refreshDevices();
    EXPECT_EQ(fixture.host->devices(), (std::vector<std::string>{"Tovex-0", "Tovex-1"}));
    auto unit1 = fixture.transport->open("\\\\.\\Tovex-1");
    ASSERT_TRUE(unit1.ok());

    fixture.driver.removeUnit(0);
    fixture.host->refreshDevices();
    EXPECT_EQ(fixture.host->devices(), std::vector<std::string>{"Tovex-1"});
    EXPECT_EQ(fixture.transport->open(kUnit0).error(), ErrorCode::FileNotFound);

    fixture.driver.addUnit(0);
    ASSERT_TRUE(fixture.host->addDevice("Tovex-0").ok());
    EXPECT_EQ(fixture.host->addDevice("Tovex-0").error(), ErrorCode::AlreadyExists);
    auto unit0 = fixture.transport->open(kUnit0);
    ASSERT_TRUE(unit0.ok());
    EXPECT_TRUE(fixture.transport->close(unit0.value()).ok());
    EXPECT_TRUE(fixture.transport->close(unit1.value()).ok());
}

TEST(DeviceSocketTest, ServiceThatGoesAwayEndsThePendingRequests)
{
    DeviceFixture fixture(Via::Socket);
    auto handle = fixture.transport->open(kUnit0);
    ASSERT_TRUE(handle.ok());
    Overlapped overlapped;
    ASSERT_TRUE(fixture.transport->ioctl(handle.value(), kPendCode, {}, 0, overlapped).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return fixture.driver.pending() == 1; }));
    fixture.host->stop();
    EXPECT_EQ(fixture.driver.pending(), 0u);
    EXPECT_EQ(overlapped.result(base::kInfinite).error(), ErrorCode::DeviceNotConnected);
    EXPECT_EQ(overlapped.ntStatus(), kernel::STATUS_DEVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(tests::support::waitUntil([&] {
        Overlapped next;
        return fixture.transport->ioctl(handle.value(), kEchoCode, {}, 0, next).error() ==
               ErrorCode::DeviceNotConnected;
    }));
    EXPECT_EQ(fixture.transport->open(kUnit0).error(), ErrorCode::FileNotFound);
    EXPECT_TRUE(fixture.transport->close(handle.value()).ok());
}

// A program that uses the transport directly keeps its handle over a restart of the service:
// the next request after the service came back opens the device again by its name (tried once
// per interval at most, on the process's clock); a handle told not to reopen stays lost.
TEST(DeviceSocketTest, AHandleOfARestartedServiceIsOpenedAgainOnItsNextRequest)
{
    tests::support::TestClockScope clock;
    DeviceFixture fixture(Via::Socket);
    auto kept = fixture.transport->open(kUnit0);
    auto left = fixture.transport->open(kUnit0);
    ASSERT_TRUE(kept.ok() && left.ok());
    ASSERT_TRUE(fixture.transport->setReopen(left.value(), false).ok());
    EXPECT_EQ(fixture.transport->setReopen(9999, false).error(), ErrorCode::InvalidHandle);

    fixture.host->stop();
    // The outage: the handle's requests fail at once (one of them tried to open it again).
    ASSERT_TRUE(tests::support::waitUntil([&] {
        Overlapped next;
        return fixture.transport->ioctl(kept.value(), kEchoCode, {}, 0, next).error() == ErrorCode::DeviceNotConnected;
    }));
    fixture.host.reset();
    fixture.host.emplace(fixture.io);
    ASSERT_TRUE(fixture.host->start().ok());
    const uint32_t createsBefore = static_cast<uint32_t>(fixture.driver.creates.load());

    // Back, but the last try was just now: no new connection yet.
    Overlapped early;
    EXPECT_EQ(fixture.transport->ioctl(kept.value(), kEchoCode, {}, 0, early).error(), ErrorCode::DeviceNotConnected);
    EXPECT_EQ(fixture.driver.creates.load(), createsBefore);

    clock->advanceMs(SocketTransport::kReopenIntervalMs);
    const std::vector<uint8_t> bytes{1, 2, 3};
    Overlapped echoed;
    ASSERT_TRUE(fixture.transport->ioctl(kept.value(), kEchoCode, bytes, 3, echoed).ok());
    ASSERT_TRUE(echoed.result(base::kInfinite).ok());
    EXPECT_EQ(std::vector<uint8_t>(echoed.output().begin(), echoed.output().end()), bytes);
    EXPECT_EQ(fixture.driver.creates.load(), createsBefore + 1);
    EXPECT_EQ(fixture.io.openHandles(), 1u);

    // The other handle is never opened again. Idle through the outage, it learns of the loss
    // at its first request (whose record then ends with the loss); its requests fail at once
    // from then on.
    EXPECT_TRUE(tests::support::waitUntil([&] {
        Overlapped next;
        return fixture.transport->ioctl(left.value(), kEchoCode, {}, 0, next).error() ==
               ErrorCode::DeviceNotConnected;
    }));
    EXPECT_EQ(fixture.driver.creates.load(), createsBefore + 1);
    EXPECT_EQ(fixture.io.openHandles(), 1u);
    EXPECT_TRUE(fixture.transport->close(kept.value()).ok());
    EXPECT_TRUE(fixture.transport->close(left.value()).ok());
    EXPECT_TRUE(tests::support::waitUntil([&] { return fixture.io.openHandles() == 0; }));
}

TEST(DeviceSocketTest, DefaultTransportIsTheSocketOneUnlessInjected)
{
    auto original = defaultTransport();
    EXPECT_NE(dynamic_cast<SocketTransport*>(original.get()), nullptr);
    DeviceFixture fixture(Via::InProcess);
    auto previous = setDefaultTransport(fixture.transport);
    EXPECT_EQ(defaultTransport(), fixture.transport);
    auto handle = defaultTransport()->open(kUnit0);
    EXPECT_TRUE(handle.ok());
    EXPECT_TRUE(defaultTransport()->close(handle.value()).ok());
    setDefaultTransport(previous);
    EXPECT_EQ(defaultTransport(), original);
}

// A service that stopped taking connections (its backlog full) or that took one and never
// answers: opening its device gives up at the time-out, on the process's clock.
TEST(DeviceSocketTest, OpenGivesUpOnAServiceThatDoesNotAnswer)
{
    for (const bool backlogFull : {true, false}) {
        tests::support::TempRoots roots;
        ASSERT_EQ(::mkdir(deviceSocketDirectory().c_str(), 0700), 0);
        const std::string path = deviceSocketPath("Tovex-0");
        int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener, 0), 0);
        std::vector<int> queued;
        while (backlogFull) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }

        tests::support::TestClockScope clock;
        SocketTransport transport;
        auto opened = std::async(std::launch::async, [&] { return transport.open(kUnit0); });
        // Time moves only while the open waits; it never blocks anywhere else. An open stuck
        // in connect() never waits on the clock: closing the listener ends it, and the test fails.
        constexpr int kRounds = 100;
        int round = 0;
        while (opened.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (clock->waitForSleepers(1, 200))
                clock->advanceMs(1000);
            if (++round == kRounds) {
                ADD_FAILURE() << "the open does not wait on the clock";
                ::close(listener);
                listener = -1;
            }
        }
        auto result = opened.get();
        EXPECT_EQ(result.error(), ErrorCode::Timeout) << (backlogFull ? "backlog full" : "no answer");
        for (int fd : queued)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
}

} // namespace
