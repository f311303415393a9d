// The voice bus's tick against real time: 256 line ports transmitting and 128 voice channels
// routed to them (each channel listening to a port, each port to its channel), every channel
// with its silence detection and DTMF detection running. Each iteration is one 10 ms tick; the
// "core_share" counter is the share of one core a tick every 10 ms takes (the goal: under 0.10).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "sim/voicebus/SampleFlow.h"
#include "sim/voicebus/VoiceHost.h"

using namespace sim::voicebus;

void BM_VoiceBusTick(benchmark::State& state)
{
    auto bus = std::make_shared<VoiceBus>();
    BusSettings settings;
    settings.clockSpeed = 2; // 8.192 MHz: 3072 slots
    bus->configure(settings);
    VoiceHost host(bus, 32); // 128 channels
    host.setForcedOnline(true);
    constexpr unsigned kPorts = 256;
    host.withLock([&](SampleFlow& flow) {
        for (unsigned p = 0; p < kPorts; ++p) {
            const Endpoint port{p / 16, uint16_t(p % 16), 0};
            bus->setTransmit(port, 1024 + p);
            flow.attach(
                port, [p](std::span<uint8_t, kTickSamples> out) {
                    for (size_t i = 0; i < out.size(); ++i)
                        out[i] = uint8_t(0x80 + ((i * 7 + p) & 0x3F));
                },
                [](std::span<const uint8_t, kTickSamples>) {});
        }
    });
    for (unsigned c = 0; c < 128; ++c) {
        const Endpoint channel{kVoiceDeviceBase + c / 4 + 1, uint16_t(c % 4), kVoiceBearer};
        bus->listen(channel, 1024 + c);
        bus->listen({c / 16, uint16_t(c % 16), 0}, voiceSlotOf(32, c));
    }
    int64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        host.tick();
        ++ticks;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_share"] = ticks ? seconds / (double(ticks) * 0.010) : 0;
}

BENCHMARK(BM_VoiceBusTick);
BENCHMARK_MAIN();
