// Sixteen channels of audio in real time: a free-running board with its audio clock on every
// line channel, the driver core behind it, and a client per channel that keeps two writes and
// two reads of one period each queued on its channel (16-bit samples, so both codec tables are
// used). Reports the share of one core the process used (driver, simulated board and clients
// together: an upper bound of the driver's cost), the periods run, and the half-buffers missed:
// periods the host started late, control records skipped, and the samples the play queues
// fell short of the board's periods.
//
// Then the same streams through the driver service, for 16 and 96 channels (one and six boards
// of the simulator file, audio on with the loopback): this process keeps each channel's two
// writes and two reads queued over the device sockets, and the share of one core the service
// process `qlpc` used is read from /proc, beside its share in the same run over as long a time
// with the boards running and nothing queued (its idle cost: the boards' clocks and time lines).
// "played_pct" is the play audio the boards counted against the 8000 samples a second each
// channel takes.
//
// QLPC_AUDIO_BENCH_SECONDS sets each run's length (60 by default).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/core/TovexDevice.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Pci.h"
#include "sim/board/Board.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/LogicImage.h"
#ifdef QLPC_BENCH_BIN
#include "bench/BenchDaemon.h"
#endif

using namespace platform::kernel;
using namespace driver;

namespace {

constexpr unsigned kChannels = 16;
constexpr uint32_t kFormatLinear = 1;
constexpr unsigned kQueuedEachWay = 2;
constexpr int kDefaultSeconds = 60;

int runSeconds()
{
    const char* seconds = std::getenv("QLPC_AUDIO_BENCH_SECONDS");
    return seconds ? std::max(1, std::atoi(seconds)) : kDefaultSeconds;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    platform::base::ByteWriter out;
    for (uint32_t value : values)
        out.u32(value);
    return out.take();
}

class Rig {
public:
    bool up()
    {
        sim::board::BoardConfig config;
        config.mode = sim::board::RunMode::FreeRunning;
        config.timing.fullPostNs = config.timing.quickBootNs;
        firmware = std::make_shared<sim::board::FirmwareFrame>();
        firmware->audio().configure({.mask = 0xFFFF});
        board = sim::board::Board::create(config, firmware);
        if (io.loadDriver("qlpc", "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc",
                          [this](DriverObject& object, const std::string&) { return entry(object); }, &driverObject)
            != STATUS_SUCCESS)
            return false;
        return io.open("\\\\.\\Tovex-0", handle) == STATUS_SUCCESS && boot();
    }
    ~Rig()
    {
        if (handle != kInvalidHandle)
            io.close(handle);
        device.reset();
        if (driverObject)
            io.unloadDriver(driverObject);
    }

    NtStatus call(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength, std::vector<uint8_t>* output = nullptr,
                  bool internal = false)
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        NtStatus status = STATUS_PENDING;
        CompletionCallback callback = [&](const IoResult& result) {
            std::lock_guard guard(lock);
            status = result.status;
            if (output)
                output->assign(result.output.begin(), result.output.end());
            finished = true;
            done.notify_all();
        };
        if (internal)
            io.internalIoctl(handle, code, input, outputLength, callback);
        else
            io.ioctl(handle, code, input, outputLength, callback);
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished; });
        return status;
    }

    IoManager io;
    DriverObject* driverObject = nullptr;
    std::unique_ptr<core::TovexDevice> device;
    std::shared_ptr<sim::board::FirmwareFrame> firmware;
    std::shared_ptr<sim::board::Board> board;
    Handle handle = kInvalidHandle;

private:
    NtStatus entry(DriverObject& object)
    {
        core::TovexDevice::installDispatch(object);
        NtStatus status = STATUS_SUCCESS;
        device = core::TovexDevice::create(object, 0, status);
        if (!device)
            return status;
        const auto resources = board->resources();
        return device->startDevice(board, *PciConfig::nth(resources, ResourceKind::Memory, 0),
                                   *PciConfig::nth(resources, ResourceKind::Memory, 1),
                                   *PciConfig::nth(resources, ResourceKind::Memory, 2));
    }
    bool boot()
    {
        if (call(IOCTL_TOVEX_RESET_BOARD, words({kResetModeQuickBoot}), TOVEX_INIT_EVENT::kSize) != STATUS_SUCCESS)
            return false;
        const auto logic = sim::images::writeLogicImage({});
        for (size_t at = 0; at < logic.size(); at += TOVEX_MEM_XFER::kMaxLength) {
            const size_t length = std::min<size_t>(TOVEX_MEM_XFER::kMaxLength, logic.size() - at);
            const auto xfer = TOVEX_MEM_XFER{static_cast<uint32_t>(at), static_cast<uint32_t>(length),
                                             {logic.begin() + at, logic.begin() + at + length}}
                                  .encode();
            if (call(IOCTL_TOVEX_WR_FPGA_IMAGE, xfer, 0) != STATUS_SUCCESS)
                return false;
        }
        if (call(IOCTL_TOVEX_PROGRAM_FPGA, words({0xFFFFFFFFu, static_cast<uint32_t>(logic.size())}), 4) != STATUS_SUCCESS)
            return false;
        application = sim::images::writeApplicationFile({});
        const auto file = sim::images::readApplicationFile(application);
        if (!file.ok())
            return false;
        for (const auto& record : file.records) {
            const auto xfer = TOVEX_MEM_XFER{record.address, static_cast<uint32_t>(record.data.size()),
                                             {record.data.begin(), record.data.end()}}
                                  .encode();
            if (call(IOCTL_TOVEX_WR_DRAM, xfer, 0) != STATUS_SUCCESS)
                return false;
        }
        return call(IOCTL_TOVEX_START_MICRO, words({file.entryPoint, 3 | (2u << 16)}), 4) == STATUS_SUCCESS;
    }
    std::vector<uint8_t> application;
};

// One channel's client: keeps its requests queued, each resubmitted by a feeder thread as soon
// as it completes.
struct Stream {
    struct Slot {
        std::vector<uint8_t> buffer;
        std::atomic<bool> done{true};
    };
    std::array<Slot, kQueuedEachWay> plays, records;
};

void BM_SixteenChannelsRealTime(benchmark::State& state)
{
    const int seconds = runSeconds();
    for (auto _ : state) {
        Rig rig;
        if (!rig.up()) {
            state.SkipWithError("the board did not start");
            return;
        }
        auto& clock = rig.firmware->audio();
        const uint32_t samples = clock.samplesPerChannel();
        for (unsigned channel = 0; channel < kChannels; ++channel) {
            clock.setSource(channel, {sim::board::AudioSourceKind::Loopback});
            for (uint32_t code : {IOCTL_TOVEX_SET_PLAY_FORMAT, IOCTL_TOVEX_SET_RECORD_FORMAT})
                (void)rig.call(code, words({channel, kFormatLinear}), 0, nullptr, true);
        }
        std::vector<Stream> streams(kChannels);
        std::atomic<bool> stop{false};
        auto submit = [&](unsigned channel, Stream::Slot& slot, bool read) {
            slot.done = false;
            CompletionCallback callback = [&slot](const IoResult&) { slot.done = true; };
            if (read)
                rig.io.read(rig.handle, channel, slot.buffer, callback);
            else
                rig.io.write(rig.handle, channel, slot.buffer, callback);
        };
        for (auto& stream : streams)
            for (auto* slots : {&stream.plays, &stream.records})
                for (auto& slot : *slots)
                    slot.buffer.assign(size_t{samples} * 2, 0x10);
        std::thread feeder([&] {
            while (!stop) {
                for (unsigned channel = 0; channel < kChannels; ++channel) {
                    for (auto& slot : streams[channel].plays)
                        if (slot.done)
                            submit(channel, slot, false);
                    for (auto& slot : streams[channel].records)
                        if (slot.done)
                            submit(channel, slot, true);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const auto startStats = clock.stats();
        std::vector<uint32_t> startCounters(kChannels);
        auto playCounter = [&](unsigned channel) {
            std::vector<uint8_t> out;
            (void)rig.call(IOCTL_TOVEX_GET_PLAY_COUNTER, words({channel}), 4, &out, true);
            return out.size() >= 4 ? platform::base::ByteReader(out).u32() : 0u;
        };
        for (unsigned channel = 0; channel < kChannels; ++channel)
            startCounters[channel] = playCounter(channel);
        const double cpuStart = cpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = cpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const auto endStats = clock.stats();
        const uint64_t periods = endStats.periods - startStats.periods;
        // The play queues' shortfall: every period takes one period's samples of each channel.
        double shortHalves = 0;
        for (unsigned channel = 0; channel < kChannels; ++channel) {
            const double moved = (playCounter(channel) - startCounters[channel]) / 2.0 / samples;
            shortHalves = std::max(shortHalves, static_cast<double>(periods) - moved);
        }
        stop = true;
        feeder.join();
        for (unsigned channel = 0; channel < kChannels; ++channel)
            for (uint32_t code : {IOCTL_TOVEX_FLUSH_PLAY_QUEUE, IOCTL_TOVEX_FLUSH_RECORD_QUEUE})
                (void)rig.call(code, words({channel}), 0, nullptr, true);
        state.counters["cpu_share_of_one_core_pct"] = 100.0 * cpu / wall;
        state.counters["periods"] = static_cast<double>(periods);
        state.counters["host_late_periods"] = static_cast<double>(endStats.hostLate - startStats.hostLate);
        state.counters["halves_skipped"] = static_cast<double>(rig.device->audioHalvesSkipped());
        // One period of slack: the counters are read while the clock runs.
        state.counters["play_halves_short"] = std::max(0.0, shortHalves - 1.0);
    }
}
BENCHMARK(BM_SixteenChannelsRealTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#ifdef QLPC_BENCH_BIN
constexpr unsigned kPortsPerBoard = 16;
// One period of the boards' audio clock (an 8192-byte half of 16-byte frames) per request.
constexpr uint32_t kPeriodSamples = 512;
constexpr uint32_t kLinearBytes = 2;
constexpr double kSamplesPerSecond = 8000.0;
constexpr uint32_t kServiceWaitMs = 10'000;

// One channel's requests through the service: two writes and two reads, each sent again once
// answered.
struct ServiceStream {
    uint32_t channel = 0;
    platform::device::DeviceHandle handle = platform::device::kInvalidDeviceHandle;
    std::array<platform::device::Overlapped, kQueuedEachWay> plays, records;
};

bool serviceCall(platform::device::SocketTransport& transport, platform::device::DeviceHandle handle, uint32_t code,
                 const std::vector<uint8_t>& input, uint32_t outputLength, uint32_t* answer = nullptr)
{
    platform::device::Overlapped overlapped;
    if (!transport.internalIoctl(handle, code, input, outputLength, overlapped).ok() ||
        !overlapped.wait(kServiceWaitMs) || overlapped.ntStatus() != STATUS_SUCCESS)
        return false;
    if (answer)
        *answer = overlapped.output().size() >= 4 ? platform::base::ByteReader(overlapped.output()).u32() : 0;
    return true;
}

void BM_ServiceChannelsRealTime(benchmark::State& state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const unsigned boards = (channels + kPortsPerBoard - 1) / kPortsPerBoard;
    std::string file;
    for (unsigned slot = 0; slot < boards; ++slot)
        file += "board slot=" + std::to_string(slot) + " audio=loopback\n";
    const int seconds = runSeconds();
    for (auto _ : state) {
        bench::BenchDaemon service(file, boards);
        if (!service.ready()) {
            state.SkipWithError("the driver service did not start its boards");
            return;
        }
        auto& transport = service.transport;
        std::vector<platform::device::DeviceHandle> handles;
        for (unsigned unit = 0; unit < boards; ++unit) {
            auto handle = transport.open("\\\\.\\Tovex-" + std::to_string(unit));
            if (!handle.ok()) {
                state.SkipWithError("open failed");
                return;
            }
            handles.push_back(handle.value());
        }
        std::vector<std::unique_ptr<ServiceStream>> streams;
        for (unsigned index = 0; index < channels; ++index) {
            auto stream = std::make_unique<ServiceStream>();
            stream->channel = index % kPortsPerBoard;
            stream->handle = handles[index / kPortsPerBoard];
            for (uint32_t code : {IOCTL_TOVEX_SET_PLAY_FORMAT, IOCTL_TOVEX_SET_RECORD_FORMAT})
                if (!serviceCall(transport, stream->handle, code, words({stream->channel, kFormatLinear}), 0)) {
                    state.SkipWithError("the formats were refused");
                    return;
                }
            streams.push_back(std::move(stream));
        }
        auto playCounters = [&] {
            double bytes = 0;
            for (const auto& stream : streams) {
                uint32_t counter = 0;
                (void)serviceCall(transport, stream->handle, IOCTL_TOVEX_GET_PLAY_COUNTER, words({stream->channel}), 4,
                                  &counter);
                bytes += counter;
            }
            return bytes;
        };

        // The same run's baseline: the service with its boards running and nothing queued.
        const double idleCpuStart = service.cpuSeconds();
        const auto idleStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double idleCpu = service.cpuSeconds() - idleCpuStart;
        const double idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();

        const std::vector<uint8_t> period(size_t{kPeriodSamples} * kLinearBytes, 0x10);
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            while (!stop) {
                for (auto& stream : streams) {
                    for (auto& play : stream->plays)
                        if (!play.isPending())
                            (void)transport.write(stream->handle, stream->channel, period, play);
                    for (auto& record : stream->records)
                        if (!record.isPending())
                            (void)transport.read(stream->handle, stream->channel, kPeriodSamples * kLinearBytes,
                                                 record);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Settled: every channel's first requests are out before the clock of the run starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double playedStart = playCounters();
        const double cpuStart = service.cpuSeconds();
        const double clientCpuStart = cpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = service.cpuSeconds() - cpuStart;
        const double clientCpu = cpuSeconds() - clientCpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double played = playCounters() - playedStart;
        stop = true;
        feeder.join();
        for (const auto& stream : streams)
            for (uint32_t code : {IOCTL_TOVEX_FLUSH_PLAY_QUEUE, IOCTL_TOVEX_FLUSH_RECORD_QUEUE})
                (void)serviceCall(transport, stream->handle, code, words({stream->channel}), 0);
        // The close cancels what is still queued and waits for it.
        for (auto handle : handles)
            (void)transport.close(handle);
        state.counters["qlpc_cpu_share_of_one_core_pct"] = 100.0 * cpu / wall;
        state.counters["qlpc_idle_cpu_share_of_one_core_pct"] = 100.0 * idleCpu / idleWall;
        state.counters["client_cpu_share_of_one_core_pct"] = 100.0 * clientCpu / wall;
        state.counters["played_pct"] = 100.0 * played / (wall * kSamplesPerSecond * kLinearBytes * channels);
    }
}
BENCHMARK(BM_ServiceChannelsRealTime)
    ->ArgName("channels")
    ->Arg(16)
    ->Arg(96)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
