// The voice channels' wave-out path: decoding, low-pass and resampling to 8 kHz, then mixing into
// the channel's transmit, for 96 channels. Each iteration is one second of audio for every
// channel, so the time of an iteration in ms, divided by 10, is the percentage of one core that
// real time takes.
#include "platform/wave/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace platform::wave;

namespace {

constexpr int kChannels = 96;

void resampleAndMix(benchmark::State& state)
{
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    const WaveFormat format = pcmFormat(rate, 16);
    std::vector<std::unique_ptr<Resampler>> channels;
    for (int i = 0; i < kChannels; ++i)
        channels.push_back(std::make_unique<Resampler>(format));
    // One second of a 1 kHz tone, pushed in 20 ms blocks as the bus takes them.
    std::vector<uint8_t> second(size_t{rate} * 2);
    for (uint32_t i = 0; i < rate; ++i) {
        const auto s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * i / rate));
        second[2 * i] = static_cast<uint8_t>(s & 0xFF);
        second[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    const size_t block = size_t{rate} * 2 / 50;
    std::vector<int16_t> out, transmit(8000);
    out.reserve(8192);
    for (auto _ : state) {
        for (auto& channel : channels) {
            out.clear();
            for (size_t at = 0; at < second.size(); at += block)
                channel->push(second.data() + at, std::min(block, second.size() - at), out);
            mixSaturating(transmit.data(), out.data(), std::min(out.size(), transmit.size()));
        }
        benchmark::DoNotOptimize(transmit.data());
    }
}

} // namespace

BENCHMARK(resampleAndMix)->Arg(8000)->Arg(11025)->Arg(22050)->Arg(44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
