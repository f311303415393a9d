// Debug-output writes per second while a reader drains the channel, against a bare AF_UNIX
// datagram socket in the same folder carrying the same bytes in the same run. The channels live
// in a run root of the benchmark's own (a temporary folder).

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Reader.h"

namespace {

using namespace platform::debugout;

constexpr size_t kLineSize = 80; // a typical trace line
constexpr uint32_t kDrainPollMs = 20;
// A timeval counts microseconds, so the 20 ms poll becomes 20 * 1000 = 20000, within the range
// below one million that tv_usec allows.
constexpr int kUsPerMs = 1000;

// The process id keeps two runs at the same time apart, and the suffix keeps the cases of one run
// apart: process 4711 with "drained" gets qlpc.debugout.bench.4711.drained.
std::string benchChannel(const char* what)
{
    return fmt::format("qlpc.debugout.bench.{}.{}", ::getpid(), what);
}

// Called once the drain thread has been joined, so the count is final. 950 messages read for 1000
// writes give 0.95; with no iterations the ratio is 0 instead of a division by zero.
void setDelivered(benchmark::State& state, uint64_t received)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["delivered"] =
        state.iterations() ? static_cast<double>(received) / static_cast<double>(state.iterations()) : 0.0;
}

void BM_DebugOutWriteDrained(benchmark::State& state)
{
    ::setenv(kChannelVariable, benchChannel("drained").c_str(), 1);
    auto reader = Reader::open();
    if (!reader.ok()) {
        state.SkipWithError("the channel is taken");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    // The read returns after at most about 20 ms without a message, which lets the thread notice
    // the stop flag. Such a timeout is not counted.
    std::thread drain([&] {
        Message message;
        while (!stop.load(std::memory_order_relaxed)) {
            if (reader->read(message, kDrainPollMs).ok())
                received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const std::string line(kLineSize, 'x');
    for (auto _ : state)
        write(line);
    // Set after the timed loop, so the wait for the thread is not measured. Messages still queued
    // when the thread sees the flag stay uncounted, which can hold the ratio a little below 1.
    stop = true;
    drain.join();
    setDelivered(state, received.load());
    ::unsetenv(kChannelVariable);
}
BENCHMARK(BM_DebugOutWriteDrained)->UseRealTime();

void BM_DebugOutWriteNoReader(benchmark::State& state)
{
    ::setenv(kChannelVariable, benchChannel("void").c_str(), 1);
    const std::string line(kLineSize, 'x');
    for (auto _ : state)
        write(line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    ::unsetenv(kChannelVariable);
}
BENCHMARK(BM_DebugOutWriteNoReader)->UseRealTime();

// The floor: the same frame over a plain datagram socket, blocking sender, a reader thread that
// only receives.
void BM_BareDatagramDrained(benchmark::State& state)
{
    ChannelAddress address = channelAddress(benchChannel("bare"));
    // bind creates the socket file itself: the folder has to exist by then, and a file left at
    // that path would make it fail.
    std::filesystem::create_directories(channelFolder());
    (void)::unlink(address.path.c_str());
    int receiver = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (receiver < 0 || sender < 0
        || ::bind(receiver, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    timeval timeout{};
    // Without a receive timeout the drain thread would stay in recv once the sender is done, and
    // the join below would never return.
    timeout.tv_usec = kDrainPollMs * kUsPerMs;
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread drain([&] {
        std::vector<uint8_t> buffer(kMaxFrameSize);
        while (!stop.load(std::memory_order_relaxed)) {
            if (::recv(receiver, buffer.data(), buffer.size(), 0) > 0)
                received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Encoded once, outside the loop, so the floor holds the cost of the socket alone and none of
    // the formatting.
    const std::vector<uint8_t> frame = encodeFrame(static_cast<uint32_t>(::getpid()), std::string(kLineSize, 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(::sendto(sender, frame.data(), frame.size(), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&address.address), address.length));
    stop = true;
    drain.join();
    ::close(sender);
    ::close(receiver);
    (void)::unlink(address.path.c_str());
    setDelivered(state, received.load());
}
BENCHMARK(BM_BareDatagramDrained)->UseRealTime();

} // namespace

// Written out in place of the library's main, because the run folder must exist before the first
// case and go after the last.
int main(int argc, char** argv)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char run[] = "/tmp/qlpc-debugout-bench-XXXXXX";
    if (!::mkdtemp(run))
        return 1;
    ::setenv(kRunDirectoryVariable, run, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(run, ignored);
    return 0;
}
