// The audio transfer's pump for 96 channels at real time: every recorded 1024-byte block handed
// over through the recorded-block semaphore, then expanded from µ-law to 16-bit samples. Each
// iteration is one second of audio for every channel (8000 bytes each), so the time of an
// iteration in ms, divided by 10, is the percentage of one core it takes. Beside it, a bare copy
// of the same bytes into the same played buffers.
#include "samples/ondara/AudioXfer.h"

#include "platform/base/Semaphore.h"
#include "platform/base/Wait.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 96;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kBytesPerSecond = 8000;

struct Channel {
    std::vector<uint8_t> recorded = std::vector<uint8_t>(kBlock);
    std::vector<uint8_t> played = std::vector<uint8_t>(2 * kBlock);
};

std::vector<Channel> makeChannels()
{
    std::vector<Channel> channels(kChannels);
    for (int c = 0; c < kChannels; ++c)
        for (uint32_t i = 0; i < kBlock; ++i)
            channels[c].recorded[i] = static_cast<uint8_t>(c * 7 + i * 13);
    return channels;
}

void pumpExpansion(benchmark::State& state)
{
    auto channels = makeChannels();
    auto semaphore = *platform::base::Semaphore::create(0, 10);
    for (auto _ : state) {
        for (auto& channel : channels) {
            for (uint32_t done = 0; done < kBytesPerSecond; done += kBlock) {
                const uint32_t bytes = std::min(kBlock, kBytesPerSecond - done);
                (void)semaphore->release(1);
                (void)platform::base::waitAny({semaphore}, 1000);
                benchmark::DoNotOptimize(ondara::expandBlock(channel.recorded.data(), bytes, channel.played.data(),
                                                             2 * kBlock));
            }
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(pumpExpansion)->Unit(benchmark::kMillisecond);

void bareCopy(benchmark::State& state)
{
    auto channels = makeChannels();
    for (auto _ : state) {
        for (auto& channel : channels) {
            for (uint32_t done = 0; done < kBytesPerSecond; done += kBlock) {
                const uint32_t bytes = std::min(kBlock, kBytesPerSecond - done);
                std::memcpy(channel.played.data(), channel.recorded.data(), bytes);
                std::memcpy(channel.played.data() + bytes, channel.recorded.data(), bytes);
            }
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(bareCopy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
