// The provider's board channels over hsk's fake: the time from a packet written on a channel's
// event pipe to its line side, on one channel and with 96 channels all receiving; and the CPU
// time that 96 open, idle channels take over 10 s of real time, with their 200 ms passes (lines
// that always have periodic work) and with nothing due (their threads wait on their events alone).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/TempRoots.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"

using namespace tsp::provider;
using tests::support::FakeTsdi;

namespace {

class CountingLine : public CChannelLineSide {
public:
    void periodicWork() override {}
    bool periodicWorkDue() override { return due; }
    bool isOpen() override { return true; }
    bool isInService() override { return true; }
    bool selectedCallInMwi() override { return false; }
    void onLineEvent(const ChannelRecord&, uint32_t) override {}
    void callProgDetectEnable(uint32_t, uint32_t) override {}
    int callControlEvent(const ChannelRecord&, uint32_t) override
    {
        {
            std::lock_guard lock(m_lock);
            ++m_count;
        }
        m_changed.notify_all();
        return 0;
    }
    void dspEvent(const ChannelRecord&, uint32_t) override {}
    void newDisplay() override {}
    std::pair<uint32_t, uint32_t> toneMonitoringMasks() override { return {0, 0}; }
    void cancelMonitorTone(uint32_t) override {}
    void cancelDigitGathering(uint32_t) override {}
    bool silenceCompleted(uint32_t) override { return false; }

    void waitFor(uint64_t n)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_count >= n; });
    }

    std::atomic<bool> due{true};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

struct Channels {
    explicit Channels(uint16_t count)
    {
        FakeTsdi::instance().reset(count, TSDI_DSP_CORVANE);
        set.GetNumHardwareInstances();
        set.CreateHardwareInstances();
        for (size_t i = 0; i < set.size(); ++i) {
            lines.push_back(std::make_unique<CountingLine>());
            set.At(i)->SetLineSide(lines.back().get());
            set.At(i)->OpenDeviceInterface();
        }
    }
    ~Channels() { set.DeleteHardwareInstances(); }

    tests::support::TempRoots roots;
    CHardwareInstanceSet set;
    std::vector<std::unique_ptr<CountingLine>> lines;
};

const std::vector<uint8_t> kRinger = tests::support::tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE);

void BM_PacketLatencyOneChannel(benchmark::State& state)
{
    Channels channels(1);
    uint64_t sent = 0;
    for (auto _ : state) {
        FakeTsdi::instance().inject(0, kRinger);
        channels.lines[0]->waitFor(++sent);
    }
}
BENCHMARK(BM_PacketLatencyOneChannel)->UseRealTime();

// One packet on each of 96 channels, written by four writers at once; the time is for all 96.
void BM_PacketLatency96BusyChannels(benchmark::State& state)
{
    constexpr uint16_t kChannels = 96;
    Channels channels(kChannels);
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        std::vector<std::thread> writers;
        for (uint32_t w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                for (uint32_t c = w; c < kChannels; c += 4)
                    FakeTsdi::instance().inject(c, kRinger);
            });
        for (auto& writer : writers)
            writer.join();
        for (auto& line : channels.lines)
            line->waitFor(round);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels);
}
BENCHMARK(BM_PacketLatency96BusyChannels)->UseRealTime();

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measureIdle(benchmark::State& state, bool due)
{
    Channels channels(96);
    for (auto& line : channels.lines)
        line->due = due;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double used = processCpuSeconds() - before;
        state.counters["core_percent"] = used / 10.0 * 100.0;
    }
}

// The share of one core that 96 idle open channels take (counter "core_percent"): lines that
// always have periodic work (a pass every 200 ms each), and lines with nothing due.
void BM_Idle96ChannelsFor10Seconds(benchmark::State& state) { measureIdle(state, true); }
BENCHMARK(BM_Idle96ChannelsFor10Seconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Idle96ChannelsWithNothingDueFor10Seconds(benchmark::State& state) { measureIdle(state, false); }
BENCHMARK(BM_Idle96ChannelsWithNothingDueFor10Seconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
