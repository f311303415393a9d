// The cost of the service provider's log call: with output off (one atomic load, nothing
// formatted), with output on and the channel's bit off, and with the channel on into an in-process
// capture sink, beside an empty function called the same way in the same run.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/debugout/DebugOutput.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/trace/Trace.h"

namespace {

using namespace tsp::provider;

void setSwitches(uint32_t output, uint32_t channelWord)
{
    std::vector<uint32_t> words(96, 0);
    words[3] = channelWord;
    DebugChannels().ModifyOutput(words, 0);
    DebugChannels().ModifyTSPOutput(output);
}

__attribute__((noinline)) void emptyLog(int channel, const char* format, uint32_t a, uint32_t b)
{
    benchmark::DoNotOptimize(channel);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
}

void BM_EmptyFunction(benchmark::State& state)
{
    uint32_t i = 0;
    for (auto _ : state)
        emptyLog(3, "CAsyncRequest: 0x%lX 0x%lX", 9, ++i);
}

void BM_LogOutputOff(benchmark::State& state)
{
    setSwitches(0, 0);
    uint32_t i = 0;
    for (auto _ : state)
        TraceLog(3, "CAsyncRequest: 0x%lX 0x%lX", 9u, ++i);
}

void BM_LogChannelBitOff(benchmark::State& state)
{
    setSwitches(1, kTraceLamp);
    uint32_t i = 0;
    for (auto _ : state)
        TraceLog(3, "CAsyncRequest: 0x%lX 0x%lX", 9u, ++i);
    setSwitches(0, 0);
}

void BM_LogIntoCaptureSink(benchmark::State& state)
{
    size_t bytes = 0;
    platform::debugout::setCaptureSink([&bytes](pid_t, std::string_view text) { bytes += text.size(); });
    setSwitches(1, kTraceGeneral);
    uint32_t i = 0;
    for (auto _ : state)
        TraceLog(3, "CAsyncRequest: 0x%lX 0x%lX", 9u, ++i);
    setSwitches(0, 0);
    platform::debugout::clearCaptureSink();
    state.counters["bytes/line"] = state.iterations() ? static_cast<double>(bytes) / state.iterations() : 0.0;
}

} // namespace

BENCHMARK(BM_EmptyFunction);
BENCHMARK(BM_LogOutputOff);
BENCHMARK(BM_LogChannelBitOff);
BENCHMARK(BM_LogIntoCaptureSink);
BENCHMARK_MAIN();
