// Sixteen channels of audio in real time: a free-running board with its audio clock on every
// line channel, the driver core behind it, and a client per channel that keeps two writes and
// two reads of one period each queued on its channel (16-bit samples, so both codec tables are
// used). Reports the share of one core the process used (driver, simulated board and clients
// together: an upper bound of the driver's cost), the periods run, and the half-buffers missed:
// periods the host started late, control records skipped, and the samples the play queues
// fell short of the board's periods.
//
// QLPC_AUDIO_BENCH_SECONDS sets the run's length (60 by default).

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
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Pci.h"
#include "sim/board/Board.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/LogicImage.h"

using namespace platform::kernel;
using namespace driver;

namespace {

constexpr unsigned kChannels = 16;
constexpr uint32_t kFormatLinear = 1;
constexpr unsigned kQueuedEachWay = 2;
constexpr int kDefaultSeconds = 60;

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
    const char* seconds = std::getenv("QLPC_AUDIO_BENCH_SECONDS");
    const int runSeconds = seconds ? std::max(1, std::atoi(seconds)) : kDefaultSeconds;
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
        std::this_thread::sleep_for(std::chrono::seconds(runSeconds));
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

} // namespace

BENCHMARK_MAIN();
