// DSP kind 1's event path on an in-process voice host, through the voice libraries as hsk binds
// them: the latency from a kq_putevt silence event on a channel's voice device to its class-2
// packet at the channel's sink, against a bare kq_waitevtEx waiter on another voice device that
// hands the event over the same way, in the same run; and the processor time that 96 channels of
// kind 1, open and idle, take over 5 seconds.
//
// Goals: the DSP's latency at most 1.3 times the bare waiter's; the 96 idle channels under 1% of
// a core.

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "sim/voicebus/InProcessVoice.h"
#include "sim/voicebus/VoiceHost.h"
#include "tsp/tsdi/CorvaneDSP.h"
#include "tsp/tsdi/VoiceBinding.h"

namespace {

using namespace tsp::tsdi;

constexpr unsigned kBoards = 24;
constexpr uint16_t kIdleChannels = 96;
constexpr auto kHandOverDeadline = std::chrono::seconds(5);

// One hand-over: the waiting side signals, the benchmark's thread waits for it.
class HandOver {
public:
    void signal()
    {
        std::lock_guard lock(m_lock);
        ++m_count;
        m_arrived.notify_one();
    }
    bool waitFor(uint64_t count)
    {
        std::unique_lock lock(m_lock);
        return m_arrived.wait_for(lock, kHandOverDeadline, [&] { return m_count >= count; });
    }
    uint64_t count()
    {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    uint64_t m_count = 0;
};

class VoiceSystem {
public:
    VoiceSystem()
    {
        m_host->setForcedOnline(true);
        m_transport = sim::voicebus::InProcessVoice::connect(*m_host);
        platform::voice::VoiceClient::instance().installTransport(m_transport);
        (void)m_binding->kq_libinit(1);
        (void)m_binding->pv_libinit(1);
        m_boards->Initialize(kIdleChannels, {});
    }
    ~VoiceSystem()
    {
        m_boards->Shutdown({});
        m_binding->kq_libuninit();
        m_binding->pv_libuninit();
        platform::voice::VoiceClient::instance().installTransport(nullptr);
    }
    bool bound() const { return m_binding->voiceBound() && m_binding->eventsBound(); }

    std::unique_ptr<CorvaneDSP> channel(uint16_t index, DSP::SendPipe sendPipe)
    {
        CorvaneDSP::Context context;
        context.channel = index;
        context.integration = 1;
        context.voice = m_binding;
        context.boards = m_boards;
        return std::make_unique<CorvaneDSP>(std::move(context), std::move(sendPipe));
    }

private:
    std::shared_ptr<sim::voicebus::VoiceBus> m_bus = std::make_shared<sim::voicebus::VoiceBus>();
    std::unique_ptr<sim::voicebus::VoiceHost> m_host = std::make_unique<sim::voicebus::VoiceHost>(m_bus, kBoards);
    std::shared_ptr<sim::voicebus::InProcessVoice> m_transport;
    std::shared_ptr<VoiceBinding> m_binding = std::make_shared<VoiceBinding>();
    std::shared_ptr<CorvaneBoards> m_boards = std::make_shared<CorvaneBoards>(m_binding);
};

const uint16_t kSilenceOn[2] = {2, 0};

void BM_DspSilenceEventToPacket(benchmark::State& state)
{
    VoiceSystem system;
    if (!system.bound()) {
        state.SkipWithError("the voice libraries did not bind");
        return;
    }
    HandOver packets;
    auto dsp = system.channel(0, [&](const tsp::tsdi::Packet&) {
        packets.signal();
        return 0u;
    });
    if (dsp->startFailed()) {
        state.SkipWithError("the channel's voice device did not open");
        return;
    }
    const int device = dsp->device();
    uint64_t sent = 0;
    for (auto _ : state) {
        (void)kq_putevt(device, PVEV_CALLSTATUS, sizeof kSilenceOn, kSilenceOn, 0);
        if (!packets.waitFor(++sent)) {
            state.SkipWithError("no packet");
            break;
        }
    }
}
BENCHMARK(BM_DspSilenceEventToPacket)->UseRealTime();

void BM_BareWaiterSilenceEvent(benchmark::State& state)
{
    VoiceSystem system;
    const int device = pv_open("pvxxB2C1", 0);
    if (device < 0) {
        state.SkipWithError("the voice device did not open");
        return;
    }
    HandOver taken;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            long event = 0;
            if (kq_waitevtEx(&device, 1, -1, &event) != 0)
                continue;
            const auto* data = static_cast<const uint16_t*>(kq_getevtdatap(event));
            if (kq_getevttype(event) == PVEV_CALLSTATUS && data && data[0] == 100)
                break;
            taken.signal();
        }
    });
    uint64_t sent = 0;
    for (auto _ : state) {
        (void)kq_putevt(device, PVEV_CALLSTATUS, sizeof kSilenceOn, kSilenceOn, 0);
        if (!taken.waitFor(++sent)) {
            state.SkipWithError("no event");
            break;
        }
    }
    stop = true;
    const uint16_t end[2] = {100, 0};
    (void)kq_putevt(device, PVEV_CALLSTATUS, sizeof end, end, 0);
    waiter.join();
    pv_close(device);
}
BENCHMARK(BM_BareWaiterSilenceEvent)->UseRealTime();

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// 96 channels open and idle for 5 s: the share of a core the process took meanwhile.
void BM_IdleKindOneChannels(benchmark::State& state)
{
    VoiceSystem system;
    std::vector<std::unique_ptr<CorvaneDSP>> channels;
    for (uint16_t c = 0; c < kIdleChannels; ++c) {
        channels.push_back(system.channel(c, [](const tsp::tsdi::Packet&) { return 0u; }));
        if (channels.back()->startFailed()) {
            state.SkipWithError("a channel's voice device did not open");
            return;
        }
    }
    double share = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        share = (processSeconds() - before) / 5.0;
    }
    state.counters["core_share_percent"] = share * 100.0;
}
BENCHMARK(BM_IdleKindOneChannels)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
