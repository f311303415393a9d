// The native API through the driver service: ql_press_key round trips from one thread and from
// 16 channels in parallel, beside the bare device round trip of the same command (the device
// request IOCTL_TOVEX_SEND_COMMAND with code 35 and the same two data bytes) in the same run and
// the device-interface library's command call between them (what the API's frame wraps); and
// the events ql_get_event delivers across the 96 channels of six boards. The product log is off
// (trace level 0, no file), as a production installation runs, but for one case with the log at
// the channel level and to the file.
//
// The events come from the simulator's control socket in rounds that stay below what a
// channel's event ring holds, so every round must arrive whole: "lost" counts any that did not.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/qlpcapi.h"
#include "driver/include/TovexIoctl.h"
#include "ntif/KWXNTIF.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "sim/control/ControlClient.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace {

using namespace driver;
using namespace platform::kernel;

constexpr unsigned kBoards = 6;
constexpr unsigned kPortsPerBoard = 16;
constexpr unsigned kChannels = kBoards * kPortsPerBoard;
constexpr int kParallelChannels = 16;
constexpr uint16_t kPressKeyCommand = 35;
// A key no station of the PBX has: the board takes it and the PBX lets it pass.
constexpr uint16_t kUnassignedKey = 250;
constexpr uint32_t kWaitMs = 10'000;
// Events per channel and round: a channel's ring holds 14 while nobody takes them.
constexpr unsigned kEventsPerRound = 8;
constexpr uint16_t kBenchEvent = QL_DISP_STABLE;
constexpr LONG_T kConsumerPollMs = 200;
constexpr auto kRoundDeadline = std::chrono::seconds(10);
constexpr auto kRoundPoll = std::chrono::microseconds(50);

std::string sixBoards()
{
    std::string boards;
    for (unsigned slot = 0; slot < kBoards; ++slot)
        boards += "board slot=" + std::to_string(slot) + " kind=kwx\n";
    return boards;
}

// The driver service with six running KWX boards, configured and started by the
// device-interface library as an installation does, and the native API started in this process.
class System {
public:
    System() : m_failure(start()) {}
    ~System() { (void)ql_sys_release(); }
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    std::string controlSocket() const { return m_harness.roots().runDir() + "/qlpcsim.sock"; }

    platform::device::SocketTransport transport;

private:
    // Empty once every channel is open; else what failed.
    std::string start()
    {
        if (!m_harness.start())
            return "the driver service did not start";
        tests::support::KwxSystem system(m_harness.roots());
        if (!system.installImages())
            return "images not installed";
        if (const auto configured = system.configure(); configured.code != 0)
            return "configure: " + configured.output;
        if (const auto booted = system.boot(); booted.code != 0)
            return "boot: " + booted.output;
        UINT_T unused = 0, channels = 0;
        if (const auto reset = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels); reset != QL_OK || channels != kChannels)
            return "ql_sys_reset " + std::to_string(reset) + " channels " + std::to_string(channels);
        if (const auto traced = ql_set_trace_mask(0, QL_TRACE_LIBRARY, 0, 0); traced != QL_OK)
            return "ql_set_trace_mask " + std::to_string(traced);
        for (UINT_T channel = 1; channel <= kChannels; ++channel)
            if (const auto opened = ql_init_chan(channel); opened != QL_OK)
                return "ql_init_chan " + std::to_string(channel) + ": " + std::to_string(opened);
        return {};
    }

    // The service defined and started through the service manager, in temporary roots that
    // every layer of this process reads as well.
    tests::e2e::DaemonHarness m_harness{(setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1), sixBoards())};
    std::string m_failure;
};

System& systemUnderTest()
{
    static System instance;
    return instance;
}

bool skipUnlessReady(benchmark::State& state)
{
    if (systemUnderTest().ready())
        return false;
    state.SkipWithError(("the system did not start: " + systemUnderTest().failure()).c_str());
    return true;
}

void pressKeys(benchmark::State& state, UINT_T channel)
{
    if (skipUnlessReady(state))
        return;
    for (auto _ : state) {
        if (ql_press_key(channel, kUnassignedKey) != QL_OK) {
            state.SkipWithError("ql_press_key failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PressKeyThroughApi(benchmark::State& state) { pressKeys(state, 1); }
BENCHMARK(BM_PressKeyThroughApi)->UseRealTime();

void BM_PressKeyThroughApiParallel(benchmark::State& state)
{
    pressKeys(state, static_cast<UINT_T>(state.thread_index() % kParallelChannels + 1));
}
BENCHMARK(BM_PressKeyThroughApiParallel)->Threads(kParallelChannels)->UseRealTime();

// The same calls with the product log at the channel level and to the file: every call writes
// its entry and exit lines to the debug output and the log file.
void BM_PressKeyThroughApiLoggedToFile(benchmark::State& state)
{
    if (skipUnlessReady(state))
        return;
    (void)ql_set_trace_mask(0, QL_TRACE_LIBRARY, 1, 3);
    pressKeys(state, 1);
    (void)ql_set_trace_mask(0, QL_TRACE_LIBRARY, 0, 0);
}
BENCHMARK(BM_PressKeyThroughApiLoggedToFile)->UseRealTime();

// The same command as the bare device request, on a handle of its own.
void pressKeysOnDevice(benchmark::State& state, uint16_t port)
{
    if (skipUnlessReady(state))
        return;
    auto& transport = systemUnderTest().transport;
    auto handle = transport.open("\\\\.\\Tovex-0");
    if (!handle) {
        state.SkipWithError("open failed");
        return;
    }
    const std::vector<uint8_t> key{static_cast<uint8_t>(kUnassignedKey), 0};
    const auto command =
        TOVEX_COMMAND{kCommandKindChannel, port, kPressKeyCommand, static_cast<uint16_t>(key.size()), key}.encode();
    const auto answerLength = static_cast<uint32_t>(TOVEX_RESPONSE::kHeaderSize + key.size());
    platform::device::Overlapped overlapped;
    for (auto _ : state) {
        (void)transport.ioctl(*handle, IOCTL_TOVEX_SEND_COMMAND, command, answerLength, overlapped);
        if (!overlapped.wait(kWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS) {
            state.SkipWithError("the command was not answered");
            break;
        }
    }
    (void)transport.close(*handle);
    state.SetItemsProcessed(state.iterations());
}

void BM_PressKeyBareDevice(benchmark::State& state) { pressKeysOnDevice(state, 0); }
BENCHMARK(BM_PressKeyBareDevice)->UseRealTime();

void BM_PressKeyBareDeviceParallel(benchmark::State& state)
{
    pressKeysOnDevice(state, static_cast<uint16_t>(state.thread_index() % kParallelChannels));
}
BENCHMARK(BM_PressKeyBareDeviceParallel)->Threads(kParallelChannels)->UseRealTime();

// The bare request from 16 threads on one handle, as the library issues them (it opens each
// board once): every answer then comes through the one connection's reader, so this, not the
// handle-per-thread case above, is the floor of the library's 16-thread figure.
void BM_PressKeyBareDeviceSharedHandleParallel(benchmark::State& state)
{
    if (skipUnlessReady(state))
        return;
    static platform::device::DeviceHandle shared = platform::device::kInvalidDeviceHandle;
    auto& transport = systemUnderTest().transport;
    if (state.thread_index() == 0) {
        auto handle = transport.open("\\\\.\\Tovex-0");
        shared = handle ? *handle : platform::device::kInvalidDeviceHandle;
    }
    const auto port = static_cast<uint16_t>(state.thread_index() % kParallelChannels);
    const std::vector<uint8_t> key{static_cast<uint8_t>(kUnassignedKey), 0};
    const auto command =
        TOVEX_COMMAND{kCommandKindChannel, port, kPressKeyCommand, static_cast<uint16_t>(key.size()), key}.encode();
    const auto answerLength = static_cast<uint32_t>(TOVEX_RESPONSE::kHeaderSize + key.size());
    platform::device::Overlapped overlapped;
    for (auto _ : state) { // the first iteration starts once thread 0 has opened the handle
        if (shared == platform::device::kInvalidDeviceHandle) {
            state.SkipWithError("open failed");
            break;
        }
        (void)transport.ioctl(shared, IOCTL_TOVEX_SEND_COMMAND, command, answerLength, overlapped);
        if (!overlapped.wait(kWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS) {
            state.SkipWithError("the command was not answered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Every thread is past its loop here (the benchmark's own barrier): the handle can go.
    if (state.thread_index() == 0 && shared != platform::device::kInvalidDeviceHandle) {
        (void)transport.close(shared);
        shared = platform::device::kInvalidDeviceHandle;
    }
}
BENCHMARK(BM_PressKeyBareDeviceSharedHandleParallel)->Threads(kParallelChannels)->UseRealTime();

// The device-interface library's own command call, which the API's frame wraps: the difference
// to the bare device is the library's, the rest is the frame's.
void pressKeysThroughLibrary(benchmark::State& state, uint32_t port)
{
    if (skipUnlessReady(state))
        return;
    const uint32_t serial = KWXIF_GetUniqueIdentifier(0);
    for (auto _ : state) {
        uint8_t key[2] = {static_cast<uint8_t>(kUnassignedKey), 0};
        uint32_t length = sizeof key, status = 0;
        if (KWXIF_SendCommandC(serial, port, kPressKeyCommand, key, &length, kWaitMs, &status) != KWXIF_SUCCESS
            || status != QL_OK) {
            state.SkipWithError("KWXIF_SendCommandC failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PressKeyThroughLibrary(benchmark::State& state) { pressKeysThroughLibrary(state, 0); }
BENCHMARK(BM_PressKeyThroughLibrary)->UseRealTime();

void BM_PressKeyThroughLibraryParallel(benchmark::State& state)
{
    pressKeysThroughLibrary(state, static_cast<uint32_t>(state.thread_index() % kParallelChannels));
}
BENCHMARK(BM_PressKeyThroughLibraryParallel)->Threads(kParallelChannels)->UseRealTime();

// One waiter per channel, as an application runs them, counting what ql_get_event gives.
class Consumers {
public:
    Consumers()
    {
        for (UINT_T channel = 1; channel <= kChannels; ++channel)
            m_threads.emplace_back([this, channel] {
                while (!m_stop.load()) {
                    USHORT_T code = 0, data = 0;
                    const QL_RETURN_STATUS_T result = ql_get_event(channel, &code, &data, kConsumerPollMs);
                    if (result == QL_OK && code == kBenchEvent) {
                        m_received.fetch_add(1);
                    } else if (result != QL_OK && result != QL_QUEUE_EMPTY) {
                        m_failures.fetch_add(1);
                    }
                }
            });
    }
    ~Consumers()
    {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }

    uint64_t received() const { return m_received.load(); }
    uint64_t failures() const { return m_failures.load(); }
    // Waits until `total` events came in all; false when the round's deadline passed first.
    bool waitFor(uint64_t total)
    {
        const auto deadline = std::chrono::steady_clock::now() + kRoundDeadline;
        for (uint64_t now = m_received.load(); now < total; now = m_received.load()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(kRoundPoll);
        }
        return true;
    }

private:
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_failures{0};
};

void BM_EventsAcross96Channels(benchmark::State& state)
{
    if (skipUnlessReady(state))
        return;
    // One control connection per board, each posting that board's events.
    std::vector<sim::control::ControlClient> posters;
    for (unsigned board = 0; board < kBoards; ++board) {
        auto connected = sim::control::ControlClient::connect(systemUnderTest().controlSocket());
        if (!connected.ok()) {
            state.SkipWithError("no simulator control");
            return;
        }
        posters.push_back(std::move(*connected));
    }
    Consumers consumers;
    uint64_t posted = 0;
    std::atomic<uint64_t> refused{0};
    bool complete = true;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned board = 0; board < kBoards; ++board)
            threads.emplace_back([&, board] {
                const uint8_t datum[2] = {static_cast<uint8_t>(board), 0};
                for (unsigned round = 0; round < kEventsPerRound; ++round)
                    for (uint16_t port = 0; port < kPortsPerBoard; ++port)
                        if (!posters[board].postEvent(board, port, kBenchEvent, datum).ok())
                            refused.fetch_add(1);
            });
        for (std::thread& thread : threads)
            thread.join();
        posted += uint64_t(kChannels) * kEventsPerRound;
        if (!consumers.waitFor(posted - refused.load())) {
            complete = false;
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(consumers.received()));
    state.counters["channels"] = kChannels;
    state.counters["lost"] = static_cast<double>(posted - refused.load() - consumers.received());
    state.counters["refused"] = static_cast<double>(refused.load());
    state.counters["wait_failures"] = static_cast<double>(consumers.failures());
    if (!complete)
        state.SkipWithError("a round's events did not all arrive");
}
BENCHMARK(BM_EventsAcross96Channels)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
