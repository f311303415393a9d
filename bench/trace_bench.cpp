// The trace monitor's capture: four writer threads' lines captured, shown (the output window's
// queue) and recorded to log files, against a bare channel reader draining the same writers in
// the same run. Writers wait for room when the reader falls behind, so the lines written per
// second are what the reader keeps up with; "delivered" is the share that arrived.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "admin/trace/DebugOutputCapture.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Reader.h"

namespace {

using namespace platform::debugout;

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 2000;
constexpr size_t kLineSize = 80; // a typical trace line
constexpr uint32_t kDrainPollMs = 20;

std::string benchChannel(const char* what)
{
    return "qlpc.trace.bench." + std::to_string(::getpid()) + "." + what;
}

void writeLines()
{
    std::vector<std::thread> writers;
    const std::string line(kLineSize - 1, 'x');
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&line] {
            for (int i = 0; i < kLinesPerWriter; ++i)
                write(line + "\n");
        });
    for (auto& t : writers)
        t.join();
}

void report(benchmark::State& state, uint64_t received)
{
    const auto lines = static_cast<int64_t>(state.iterations()) * kWriters * kLinesPerWriter;
    state.SetItemsProcessed(lines);
    state.counters["delivered"] = lines ? static_cast<double>(received) / static_cast<double>(lines) : 0.0;
}

void BM_BareReader(benchmark::State& state)
{
    ::setenv(kChannelVariable, benchChannel("bare").c_str(), 1);
    auto reader = Reader::open();
    if (!reader.ok()) {
        state.SkipWithError("the channel is taken");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread drain([&] {
        Message message;
        while (!stop.load(std::memory_order_relaxed)) {
            if (reader->read(message, kDrainPollMs).ok())
                received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (auto _ : state)
        writeLines();
    stop = true;
    drain.join();
    report(state, received.load());
    ::unsetenv(kChannelVariable);
}
BENCHMARK(BM_BareReader)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CaptureDisplayAndRecord(benchmark::State& state)
{
    ::setenv(kChannelVariable, benchChannel("capture").c_str(), 1);
    const std::string folder = "/tmp/qlpc-trace-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    admin::trace::TraceValues values;
    values.setLogPath(folder + "/debug");
    values.maxFileSize = 104857600;
    admin::trace::DiskLogFileSystem files;
    std::atomic<uint64_t> received{0};
    admin::trace::DebugOutputCapture* capture = nullptr;
    admin::trace::DebugOutputCapture::Window window;
    // The window's thread, standing in: drains at once what the worker queued.
    window.post = [](std::function<void()> work) { work(); };
    window.drainDisplay = [&] { received += capture->displayQueue().take().size(); };
    admin::trace::DebugOutputCapture worker(values, files, window);
    capture = &worker;
    if (!worker.setDisplay(true) || !worker.setRecord(true)) {
        state.SkipWithError("the channel is taken");
        return;
    }
    for (auto _ : state)
        writeLines();
    worker.stop();
    report(state, received.load());
    std::filesystem::remove_all(folder);
    ::unsetenv(kChannelVariable);
}
BENCHMARK(BM_CaptureDisplayAndRecord)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
