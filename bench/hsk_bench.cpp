// The TSP device interface's event path through the driver service, beside the native API's own
// in the same run: the latency from an event posted at the board (display stable, datum 1) to
// its packet at a reader of the channel's event pipe in this process, against the same post to
// a channel held by a plain ql_get_event waiter; and 96 channels of six boards taking rounds of
// 8 events each, through hsk's event threads and pipes, against plain waiters taking the same
// rounds. The plain cases run first, on the native API alone; the hsk cases then start the system
// through TSDI_StartSystem and every channel through TSDI_StartChannel, as the provider does.
//
// Goals: hsk's latency at most 1.3 times the plain one; its events per second at least 0.8 times.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/qlpcapi.h"
#include "sim/control/ControlClient.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/EventPipeReader.h"
#include "tests/support/boot/KwxSystem.h"
#include "tsp/tsdi/tsdi.h"

namespace {

constexpr unsigned kBoards = 6;
constexpr unsigned kPortsPerBoard = 16;
constexpr unsigned kChannels = kBoards * kPortsPerBoard;
constexpr unsigned kEventsPerRound = 8;
constexpr uint16_t kBenchEvent = QL_DISP_STABLE;
constexpr LONG_T kConsumerPollMs = 200;
constexpr uint32_t kReaderPollMs = 200;
constexpr auto kRoundDeadline = std::chrono::seconds(10);
constexpr auto kRoundPoll = std::chrono::microseconds(50);

std::string sixBoards()
{
    std::string boards;
    for (unsigned slot = 0; slot < kBoards; ++slot)
        boards += "board slot=" + std::to_string(slot) + " kind=kwx\n";
    return boards;
}

// The driver service with six running KWX boards, configured and booted as an installation.
class Machine {
public:
    Machine() : m_failure(start()) {}
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    std::string controlSocket() const { return m_harness.roots().runDir() + "/qlpcsim.sock"; }

private:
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
        return {};
    }

    tests::e2e::DaemonHarness m_harness{(setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1), sixBoards())};
    std::string m_failure;
};

Machine& machine()
{
    static Machine instance;
    return instance;
}

// Counts the benchmark's events of every channel, by whichever path takes them.
class Counter {
public:
    void add() { m_received.fetch_add(1, std::memory_order_relaxed); }
    uint64_t received() const { return m_received.load(); }
    bool waitFor(uint64_t total) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kRoundDeadline;
        for (uint64_t now = received(); now < total; now = received()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(kRoundPoll);
        }
        return true;
    }

private:
    std::atomic<uint64_t> m_received{0};
};

// The native API alone: the system started in this process, one waiter per channel.
class PlainPath {
public:
    PlainPath()
    {
        UINT_T unused = 0, channels = 0;
        m_ok = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels) == QL_OK && channels == kChannels &&
               ql_set_trace_mask(0, QL_TRACE_LIBRARY, 0, 0) == QL_OK;
        for (UINT_T channel = 1; m_ok && channel <= kChannels; ++channel)
            m_ok = ql_init_chan(channel) == QL_OK;
        for (UINT_T channel = 1; m_ok && channel <= kChannels; ++channel)
            m_threads.emplace_back([this, channel] {
                while (!m_stop.load()) {
                    USHORT_T code = 0, data = 0;
                    if (ql_get_event(channel, &code, &data, kConsumerPollMs) == QL_OK && code == kBenchEvent)
                        counter.add();
                }
            });
    }
    ~PlainPath()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
        for (UINT_T channel = 1; channel <= kChannels; ++channel)
            (void)ql_close_chan(channel);
        (void)ql_sys_release();
    }
    bool ok() const { return m_ok; }
    Counter counter;

private:
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// hsk: the system and every channel started through its exports, a reader per event pipe.
class HskPath {
public:
    HskPath()
    {
        uint16_t count = 0;
        uint32_t dsp = 0;
        m_ok = TSDI_StartSystem(&count, &dsp) == TSDI_SUCCESS && count == kChannels;
        for (uint32_t channel = 0; m_ok && channel < kChannels; ++channel) {
            m_ok = TSDI_StartChannel(channel) == TSDI_SUCCESS;
            auto reader = m_ok ? tests::support::EventPipeReader::open(channel) : nullptr;
            m_ok = m_ok && reader && TSDI_BlockEvents(channel, 0) == TSDI_SUCCESS;
            if (m_ok)
                m_readers.push_back(std::move(reader));
        }
        for (auto& reader : m_readers)
            m_threads.emplace_back([this, r = reader.get()] {
                while (!m_stop.load()) {
                    auto packet = r->next(kReaderPollMs);
                    if (packet && packet->size() == 3 && (*packet)[2] == TSDI_DISPLAY_TEXT)
                        counter.add();
                }
            });
    }
    ~HskPath()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
        for (auto& reader : m_readers)
            reader->close();
        (void)TSDI_StopSystem();
    }
    bool ok() const { return m_ok; }
    Counter counter;

private:
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<tests::support::EventPipeReader>> m_readers;
    std::vector<std::thread> m_threads;
};

std::vector<sim::control::ControlClient> posters(benchmark::State& state)
{
    std::vector<sim::control::ControlClient> clients;
    for (unsigned board = 0; board < kBoards; ++board) {
        auto connected = sim::control::ControlClient::connect(machine().controlSocket());
        if (!connected.ok()) {
            state.SkipWithError("no simulator control");
            return {};
        }
        clients.push_back(std::move(*connected));
    }
    return clients;
}

// One event at a time on board 0's first port: the time from the post to its arrival.
template<typename Path>
void latency(benchmark::State& state)
{
    if (!machine().ready()) {
        state.SkipWithError(("the system did not start: " + machine().failure()).c_str());
        return;
    }
    Path path;
    auto clients = posters(state);
    if (!path.ok() || clients.empty()) {
        state.SkipWithError("the path did not start");
        return;
    }
    const uint8_t datum[2] = {1, 0};
    uint64_t expected = 0;
    for (auto _ : state) {
        if (!clients[0].postEvent(0, 0, kBenchEvent, datum).ok() || !path.counter.waitFor(++expected)) {
            state.SkipWithError("an event did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Rounds of 8 events on each of the 96 channels, posted by one thread per board.
template<typename Path>
void rounds(benchmark::State& state)
{
    if (!machine().ready()) {
        state.SkipWithError(("the system did not start: " + machine().failure()).c_str());
        return;
    }
    Path path;
    auto clients = posters(state);
    if (!path.ok() || clients.empty()) {
        state.SkipWithError("the path did not start");
        return;
    }
    uint64_t posted = 0;
    std::atomic<uint64_t> refused{0};
    bool complete = true;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned board = 0; board < kBoards; ++board)
            threads.emplace_back([&, board] {
                const uint8_t datum[2] = {1, 0};
                for (unsigned round = 0; round < kEventsPerRound; ++round)
                    for (uint16_t port = 0; port < kPortsPerBoard; ++port)
                        if (!clients[board].postEvent(board, port, kBenchEvent, datum).ok())
                            refused.fetch_add(1);
            });
        for (std::thread& thread : threads)
            thread.join();
        posted += uint64_t(kChannels) * kEventsPerRound;
        if (!path.counter.waitFor(posted - refused.load())) {
            complete = false;
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(path.counter.received()));
    state.counters["lost"] = static_cast<double>(posted - refused.load() - path.counter.received());
    state.counters["refused"] = static_cast<double>(refused.load());
    if (!complete)
        state.SkipWithError("a round's events did not all arrive");
}

void BM_LatencyPlainWaiter(benchmark::State& state) { latency<PlainPath>(state); }
BENCHMARK(BM_LatencyPlainWaiter)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundsPlainWaiters(benchmark::State& state) { rounds<PlainPath>(state); }
BENCHMARK(BM_RoundsPlainWaiters)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LatencyThroughHsk(benchmark::State& state) { latency<HskPath>(state); }
BENCHMARK(BM_LatencyThroughHsk)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundsThroughHsk(benchmark::State& state) { rounds<HskPath>(state); }
BENCHMARK(BM_RoundsThroughHsk)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
