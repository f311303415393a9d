// The round trip of IOCTL_TOVEX_SEND_COMMAND (the board's echo firmware) from this process
// through the driver service's device socket, beside a bare Unix-socket ping-pong of the same
// size in the same run, and the command round trip on 16 channels in parallel. Then the probe
// of one board's independence from the others: the latency of board 1's state reads while the
// service is idle, while board 0 is reset in a loop, and while boards 2 and 3 write their EEPROM
// (worst_us of each beside the idle one's).
//
// The thread hops of a command's round trip through the service:
//   client thread -> the device's dispatcher thread in the service (it reads the frame and runs
//   the driver's dispatch: the command record, the doorbell; once the dispatch is over and it
//   holds nothing, it runs the simulated firmware's look at the doorbell itself, which answers,
//   and the service of the line the answer raises: the bridge's service routine, then the DPCs
//   it queued, whose completion sends the answer frame)
//   -> the client thread, which reads its own answer while it waits on its record.
// Two hops, as for the bare ping-pong. The service's loop thread only accepts connections; each
// device's connections are read by that device's dispatcher, so one board's slow dispatch holds
// up that board's clients only. The board's own thread runs what is due later (a delayed
// answer, the audio clock), and a doorbell rung from a thread without such a point.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchDaemon.h"
#include "driver/include/TovexIoctl.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "tests/support/boot/BoardBoot.h"

namespace {

using namespace driver;
using namespace platform::kernel;

constexpr size_t kCommandData = 64;
constexpr uint32_t kAnswerLength = 4 + kMaxCommandData;
constexpr uint32_t kWaitMs = 10'000;
constexpr int kParallelChannels = 16;

// The driver service with four boards, board 0 booted.
using Daemon = bench::BenchDaemon;

Daemon& daemon()
{
    static Daemon instance("board slot=0\nboard slot=1\nboard slot=2\nboard slot=3\n", 1);
    return instance;
}

void roundTrips(benchmark::State& state, uint16_t channel)
{
    Daemon& service = daemon();
    if (!service.ready()) {
        state.SkipWithError("the driver service did not start");
        return;
    }
    auto handle = service.transport.open("\\\\.\\Tovex-0");
    if (!handle) {
        state.SkipWithError("open failed");
        return;
    }
    const auto command =
        TOVEX_COMMAND{kCommandKindChannel, channel, 0x10, kCommandData, std::vector<uint8_t>(kCommandData, 0x5A)}.encode();
    platform::device::Overlapped overlapped;
    for (auto _ : state) {
        (void)service.transport.ioctl(*handle, IOCTL_TOVEX_SEND_COMMAND, command, kAnswerLength, overlapped);
        if (!overlapped.wait(kWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS) {
            state.SkipWithError("the command was not answered");
            break;
        }
    }
    (void)service.transport.close(*handle);
    state.SetItemsProcessed(state.iterations());
}

void BM_SendCommandThroughDaemon(benchmark::State& state) { roundTrips(state, 0); }
BENCHMARK(BM_SendCommandThroughDaemon)->UseRealTime();

void BM_SendCommandParallelChannels(benchmark::State& state)
{
    roundTrips(state, static_cast<uint16_t>(state.thread_index() % kParallelChannels));
}
BENCHMARK(BM_SendCommandParallelChannels)->Threads(kParallelChannels)->UseRealTime();

// The floor: one message there and one back over a local socket, of the command's size.
void BM_BareSocketPingPong(benchmark::State& state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    constexpr size_t kBytes = TOVEX_COMMAND::kHeaderSize + kCommandData;
    std::thread echo([fd = fds[1]] {
        std::array<uint8_t, kBytes> buffer{};
        for (;;) {
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 || send(fd, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL) != got)
                return;
        }
    });
    std::array<uint8_t, kBytes> message{};
    for (auto _ : state) {
        (void)!send(fds[0], message.data(), message.size(), MSG_NOSIGNAL);
        (void)!recv(fds[0], message.data(), message.size(), 0);
    }
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSocketPingPong)->UseRealTime();

enum class Load { Idle, ResetBoard0, EepromBoards2And3 };

// What keeps the other boards busy while board 1 is read: requests one after the other until
// told to stop.
void loadLoop(platform::device::SocketTransport& transport, const char* device, Load load,
              const std::atomic<bool>& stop)
{
    auto handle = transport.open(device);
    if (!handle)
        return;
    platform::device::Overlapped overlapped;
    std::vector<uint8_t> eeprom;
    if (load == Load::EepromBoards2And3) {
        (void)transport.ioctl(*handle, IOCTL_TOVEX_RD_EEPROM, {}, 0x40, overlapped);
        if (!overlapped.wait(kWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS)
            return;
        eeprom.assign(overlapped.output().begin(), overlapped.output().end());
    }
    const std::vector<uint8_t> reset{kResetModeQuickBoot, 0, 0, 0};
    while (!stop.load()) {
        if (load == Load::ResetBoard0)
            (void)transport.ioctl(*handle, IOCTL_TOVEX_RESET_BOARD, reset, TOVEX_INIT_EVENT::kSize, overlapped);
        else
            (void)transport.ioctl(*handle, IOCTL_TOVEX_WR_EEPROM, eeprom, 0, overlapped); // what it holds
        (void)overlapped.wait(kWaitMs);
    }
    (void)transport.close(*handle);
}

void BM_BoardOneStateReadUnderLoad(benchmark::State& state)
{
    Daemon& service = daemon();
    if (!service.ready()) {
        state.SkipWithError("the driver service did not start");
        return;
    }
    const auto load = static_cast<Load>(state.range(0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    if (load == Load::ResetBoard0)
        others.emplace_back(loadLoop, std::ref(service.transport), "\\\\.\\Tovex-0", load, std::cref(stop));
    if (load == Load::EepromBoards2And3)
        for (const char* device : {"\\\\.\\Tovex-2", "\\\\.\\Tovex-3"})
            others.emplace_back(loadLoop, std::ref(service.transport), device, load, std::cref(stop));
    auto handle = service.transport.open("\\\\.\\Tovex-1");
    if (!handle) {
        stop = true;
        for (auto& other : others)
            other.join();
        state.SkipWithError("open failed");
        return;
    }
    platform::device::Overlapped overlapped;
    int64_t worstNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        (void)service.transport.ioctl(*handle, IOCTL_TOVEX_GET_STATE_BOARD, {}, TOVEX_BOARD_STATE::kSize, overlapped);
        if (!overlapped.wait(kWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS) {
            state.SkipWithError("the state read was not answered");
            break;
        }
        worstNs = std::max<int64_t>(
            worstNs, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    for (auto& other : others)
        other.join();
    (void)service.transport.close(*handle);
    state.counters["worst_us"] = static_cast<double>(worstNs) / 1000.0;
    state.SetItemsProcessed(state.iterations());
}
// Last: the resets leave board 0 out of its application.
BENCHMARK(BM_BoardOneStateReadUnderLoad)
    ->ArgName("load")
    ->Arg(static_cast<int>(Load::Idle))
    ->Arg(static_cast<int>(Load::ResetBoard0))
    ->Arg(static_cast<int>(Load::EepromBoards2And3))
    ->Iterations(2000)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
