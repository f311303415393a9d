// Device request round trips: an echo request through the socket transport and the device host
// against a bare SOCK_SEQPACKET ping-pong of the same frame sizes in the same run (the goal is
// at most three times the bare round trip), the in-process transport for reference, and 1 to
// 16 requesters in parallel, each on its own handle as the channels of a board are.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Wait.h"
#include "platform/device/Frames.h"
#include "platform/device/InProcessTransport.h"
#include "platform/device/SocketTransport.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/host/DeviceHost.h"

using namespace platform;
using namespace platform::device;
using namespace platform::kernel;

namespace {

// Evaluates to 0xC0DE203C. The echo handler answers any control code alike, so the value does not
// steer the measurement.
constexpr uint32_t kEchoCode = (0xC0DEu << 16) | (0x80Fu << 2);
// A channel command of 100 data bytes and its answer, as the device-interface library sends.
constexpr size_t kCommandBytes = 108;
constexpr size_t kAnswerBytes = 104;
// Spreads the cost of starting and joining a thread, which falls inside the timed loop, over 200
// round trips.
constexpr int kParallelBatch = 200;

// Gives a case a temporary run folder of its own, named in QLPC_RUNDIR. Declare it before the
// device host and the transport: the variable is then set when they start, and the folder is
// removed only after both are destroyed.
class BenchRunRoot {
public:
    BenchRunRoot()
    {
        char pattern[] = "/tmp/qdb-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
        ::setenv("QLPC_RUNDIR", m_path.c_str(), 1);
    }
    ~BenchRunRoot()
    {
        std::string command = "rm -rf '" + m_path + "'";
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }

private:
    std::string m_path;
};

// An I/O manager with one echo device "Tovex-0".
struct EchoMachine {
    IoManager io;

    EchoMachine()
    {
        (void)io.loadDriver("Echo", "\\Registry\\Echo", [](DriverObject& driver, const std::string&) {
            // Each handler completes its request inside the dispatch call, with nothing left
            // pending, so the round trips measure the path to the driver and back, not work in the
            // driver.
            auto succeed = [](DeviceObject&, Irp& irp) {
                irp.complete(STATUS_SUCCESS, 0);
                return STATUS_SUCCESS;
            };
            driver.setDispatch(MajorFunction::Create, succeed);
            driver.setDispatch(MajorFunction::Cleanup, succeed);
            driver.setDispatch(MajorFunction::Close, succeed);
            driver.setDispatch(MajorFunction::DeviceControl, [](DeviceObject&, Irp& irp) {
                // The handler moves no bytes itself and only reports a length, capped by the room
                // the requester gave: 108 bytes in and 104 out report 104.
                irp.complete(STATUS_SUCCESS, std::min(irp.inputLength(), irp.outputLength()));
                return STATUS_SUCCESS;
            });
            DeviceObject* device = nullptr;
            (void)driver.createDevice("\\Device\\Tovex-0", kFileDeviceUnknown, device_flags::kDirectIo, 0, &device);
            // The link provides the name that the transports open as \\.\Tovex-0, and its status
            // becomes the result of the driver's load.
            return driver.createSymbolicLink("\\DosDevices\\Tovex-0", "\\Device\\Tovex-0");
        });
    }
};

// Encodes a real frame just to learn its size on the wire, header included; a frame that cannot be
// encoded counts as 0.
size_t frameBytes(const Frame& frame)
{
    auto bytes = encodeFrame(frame);
    return bytes.ok() ? bytes->size() : 0;
}

void BM_BareSeqpacketRoundTrip(benchmark::State& state)
{
    const std::vector<uint8_t> command(kCommandBytes);
    const std::vector<uint8_t> answer(kAnswerBytes);
    const size_t requestSize = frameBytes(IoctlFrame{1, 1, 1, kEchoCode, kAnswerBytes, command, false});
    const size_t replySize = frameBytes(CompletedFrame{1, 0, kAnswerBytes, answer});
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // Request and reply differ in size, so the thread sends a prepared reply instead of what it
    // received. The socket type keeps message boundaries, so one recv takes one whole request.
    std::thread echo([fd = fds[1], replySize] {
        std::vector<uint8_t> buffer(kMaxFrameBytes);
        const std::vector<uint8_t> reply(replySize);
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0)
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
                return;
    });
    std::vector<uint8_t> request(requestSize);
    std::vector<uint8_t> buffer(kMaxFrameBytes);
    for (auto _ : state) {
        (void)::send(fds[0], request.data(), request.size(), MSG_NOSIGNAL);
        benchmark::DoNotOptimize(::recv(fds[0], buffer.data(), buffer.size(), 0));
    }
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown above makes the thread's recv return 0 and ends its loop. Its descriptor is
    // closed only after the join, when nothing uses it any more.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_BareSeqpacketRoundTrip);

// Shared by the socket and the in-process case, so that the two differ in the transport alone. One
// request is under way at a time.
void roundTrips(benchmark::State& state, Transport& transport)
{
    auto handle = transport.open("\\\\.\\Tovex-0");
    if (!handle) {
        state.SkipWithError("open failed");
        return;
    }
    const std::vector<uint8_t> command(kCommandBytes);
    Overlapped overlapped;
    for (auto _ : state) {
        (void)transport.ioctl(*handle, kEchoCode, command, kAnswerBytes, overlapped);
        // Waits without a limit. The next request reuses the same Overlapped, so it must not start
        // before this one has completed.
        benchmark::DoNotOptimize(overlapped.result(base::kInfinite));
    }
    (void)transport.close(*handle);
}

void BM_DeviceSocketRoundTrip(benchmark::State& state)
{
    // The order of these locals matters, as they are destroyed in reverse: the transport goes
    // first, then the host, then the I/O manager the host was built on, and the run folder last.
    BenchRunRoot root;
    EchoMachine machine;
    host::DeviceHost host(machine.io);
    if (!host.start()) {
        state.SkipWithError("host not started");
        return;
    }
    SocketTransport transport;
    roundTrips(state, transport);
}
BENCHMARK(BM_DeviceSocketRoundTrip);

void BM_DeviceInProcessRoundTrip(benchmark::State& state)
{
    EchoMachine machine;
    InProcessTransport transport(machine.io);
    roundTrips(state, transport);
}
BENCHMARK(BM_DeviceInProcessRoundTrip);

// Each iteration: every requester does a batch of round trips on its own handle.
void BM_DeviceSocketParallel(benchmark::State& state)
{
    BenchRunRoot root;
    EchoMachine machine;
    host::DeviceHost host(machine.io);
    if (!host.start()) {
        state.SkipWithError("host not started");
        return;
    }
    const int requesters = static_cast<int>(state.range(0));
    SocketTransport transport;
    // Opened before the timed loop and kept for all iterations, so opening and closing are not
    // part of the figure.
    std::vector<DeviceHandle> handles;
    for (int i = 0; i < requesters; ++i) {
        auto handle = transport.open("\\\\.\\Tovex-0");
        if (!handle) {
            state.SkipWithError("open failed");
            return;
        }
        handles.push_back(*handle);
    }
    const std::vector<uint8_t> command(kCommandBytes);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        // Each thread gets its handle by value, picked on this thread while i still has the right
        // value; the command is shared, as the threads only read it.
        for (int i = 0; i < requesters; ++i)
            threads.emplace_back([&, handle = handles[static_cast<size_t>(i)]] {
                // One per thread, since it tracks a single request at a time.
                Overlapped overlapped;
                for (int n = 0; n < kParallelBatch; ++n) {
                    (void)transport.ioctl(handle, kEchoCode, command, kAnswerBytes, overlapped);
                    (void)overlapped.result(base::kInfinite);
                }
            });
        for (auto& thread : threads)
            thread.join();
    }
    // With 16 requesters an iteration counts 16 * 200 = 3200 round trips, so the rate can be
    // compared with that of a single requester.
    state.SetItemsProcessed(state.iterations() * requesters * kParallelBatch);
    for (DeviceHandle handle : handles)
        (void)transport.close(handle);
}
// Wall-clock time is needed here: the benchmark's thread spends the iteration waiting in join, and
// its own processor time would make the rate look far too high.
BENCHMARK(BM_DeviceSocketParallel)->Arg(1)->Arg(16)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
