// Loading six KWX boards of 16 ports with every image — the boot code into flash, the logic image
// and the application — by the loader `qlpcload` against a running driver service, beside the
// same bytes written by bare device requests in the same run: the loader's overhead over the
// transfer itself.
//
// The loader side is what an installation runs: `qlpcload /f` (the default boot image into every
// board's flash), then `qlpcload` (logic image and application). Each is a process of its own
// with the device-interface library's enumeration, the configuration store and the event log.
// The bare side sends, from this process, the requests the library sends for the same files: the
// warm reset the loader gives a board that is not at its boot code, the flash in the library's
// pieces and their closing record, the logic image in the same pieces and its start, the
// application's records and its start. Both load the boards one after the other, as the loader
// does. The voice-bus set-up command the loader sends after the start is no image and is left
// out of the bare side.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "ntif/ApplicationImage.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/SocketTransport.h"
#include "sim/images/ApplicationImage.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/BoardBoot.h"
#include "tests/support/boot/KwxSystem.h"

namespace {

using namespace driver;
using namespace platform::kernel;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBoards = 6;
constexpr unsigned kPortsPerBoard = 16;
constexpr unsigned kChannels = kBoards * kPortsPerBoard;
constexpr int kIterations = 5;
// What the library asks of a reset before it loads: the quick boot, no full self-test.
constexpr uint32_t kWarmReset = kResetModeQuickBoot;
// The boot code's flash section and its answer to a written piece.
constexpr uint32_t kBootFlashSection = 3;
constexpr uint32_t kFlashWritten = 1;
// The logic's start on every port, as the configuration store leaves it by default.
constexpr uint32_t kAllPorts = 0xFFFFFFFF;
// The start-micro answers that mean the application runs (0x80000005, 0x80000007).
constexpr uint32_t kStartedRunning = 5;
constexpr uint32_t kStartedOk = 0;
constexpr uint32_t kWordBytes = sizeof(uint32_t);

std::string sixBoards()
{
    std::string boards;
    for (unsigned slot = 0; slot < kBoards; ++slot)
        boards += "board slot=" + std::to_string(slot) + " kind=kwx\n";
    return boards;
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values)
{
    platform::base::ByteWriter out;
    for (uint32_t value : values)
        out.u32(value);
    return out.take();
}

std::optional<uint32_t> answerWord(const tests::support::RequestResult& result)
{
    if (result.status != STATUS_SUCCESS || result.output.size() < kWordBytes)
        return std::nullopt;
    return platform::base::ByteReader(result.output).u32();
}

// The three files as the loader finds them in the install root.
struct InstalledImages {
    std::vector<uint8_t> bootCode;
    std::vector<uint8_t> logic;
    std::vector<uint8_t> application;

    size_t bytes() const { return bootCode.size() + logic.size() + application.size(); }
};

// The driver service with six KWX boards, the images installed and the boards configured, the
// same roots in this process and in every loader it runs.
class System {
public:
    System() : m_failure(start()) {}
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    const InstalledImages& images() const { return m_images; }

    // Both loader runs; empty when both reported success, else what went wrong.
    std::string loadWithLoader() const
    {
        tests::support::KwxSystem system(m_harness.roots());
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/f"}, std::vector<std::string>{}}) {
            const auto loaded = system.load(arguments);
            if (loaded.code != 0 || loaded.output.find("download completed successfully") == std::string::npos
                || loaded.output.find("Number of channels: " + std::to_string(kChannels)) == std::string::npos)
                return "qlpcload " + (arguments.empty() ? std::string() : arguments.front()) + ": " + loaded.output;
        }
        return {};
    }

    // Every board by bare requests; empty on success, else the step that failed.
    std::string loadWithRequests()
    {
        for (unsigned board = 0; board < kBoards; ++board)
            if (std::string failed = loadBoard(*m_devices[board]); !failed.empty())
                return "board " + std::to_string(board) + ": " + failed;
        return {};
    }

private:
    std::string start()
    {
        if (!m_harness.start())
            return "the driver service did not start";
        tests::support::KwxSystem system(m_harness.roots());
        if (!system.installImages())
            return "images not installed";
        if (const auto configured = system.configure(); configured.code != 0)
            return "configure: " + configured.output;
        auto bootCode = readFile(m_harness.roots().installRoot() + "/bin/bootcode.bin");
        auto logic = readFile(system.logicImage());
        auto application = readFile(system.applicationImage());
        if (!bootCode || !logic || !application)
            return "the installed images could not be read";
        m_images = {std::move(*bootCode), std::move(*logic), std::move(*application)};
        const auto file = sim::images::readApplicationFile(m_images.application);
        if (!file.ok())
            return "the application image does not read";
        m_entryPoint = file.entryPoint;
        for (const auto& record : file.records)
            m_records.push_back({record.address, static_cast<uint32_t>(record.data.size()),
                                 {record.data.begin(), record.data.end()}});
        for (unsigned board = 0; board < kBoards; ++board) {
            m_devices.push_back(
                std::make_unique<tests::support::BoardBoot>(m_transport, "\\\\.\\Tovex-" + std::to_string(board)));
            if (!m_devices.back()->valid())
                return "Tovex-" + std::to_string(board) + " does not open";
        }
        return {};
    }

    std::string loadBoard(tests::support::BoardBoot& device)
    {
        const auto reset = device.request(IOCTL_TOVEX_RESET_BOARD, u32s({kWarmReset}), TOVEX_INIT_EVENT::kSize);
        if (answerWord(reset) != kInitBootPassed)
            return "reset";

        const std::vector<uint8_t>& boot = m_images.bootCode;
        uint32_t offset = 0;
        for (; offset < boot.size(); offset += ntif::kFirmwareChunkBytes) {
            const size_t length = std::min<size_t>(ntif::kFirmwareChunkBytes, boot.size() - offset);
            TOVEX_FLASH_XFER piece{kBootFlashSection, offset, static_cast<uint32_t>(length),
                                   {boot.begin() + static_cast<std::ptrdiff_t>(offset), boot.begin() + static_cast<std::ptrdiff_t>(offset + length)}};
            if (answerWord(device.request(IOCTL_TOVEX_WR_FLASH, piece.encode(), kWordBytes)) != kFlashWritten)
                return "flash write";
        }
        const TOVEX_FLASH_XFER closing{kBootFlashSection, static_cast<uint32_t>(boot.size()), 0, {}};
        if (answerWord(device.request(IOCTL_TOVEX_WR_FLASH, closing.encode(), kWordBytes)) != kFlashWritten)
            return "flash closing record";

        const std::vector<uint8_t>& logic = m_images.logic;
        for (offset = 0; offset < logic.size(); offset += ntif::kFirmwareChunkBytes) {
            const size_t length = std::min<size_t>(ntif::kFirmwareChunkBytes, logic.size() - offset);
            TOVEX_MEM_XFER piece{offset, static_cast<uint32_t>(length),
                                 {logic.begin() + static_cast<std::ptrdiff_t>(offset), logic.begin() + static_cast<std::ptrdiff_t>(offset + length)}};
            if (device.request(IOCTL_TOVEX_WR_FPGA_IMAGE, piece.encode(), 0).status != STATUS_SUCCESS)
                return "logic write";
        }
        const auto ports = answerWord(device.request(IOCTL_TOVEX_PROGRAM_FPGA,
                                                     u32s({kAllPorts, static_cast<uint32_t>(logic.size())}), kWordBytes));
        if (ports != (1u << kPortsPerBoard) - 1)
            return "logic start";

        for (const TOVEX_MEM_XFER& record : m_records)
            if (device.request(IOCTL_TOVEX_WR_DRAM, record.encode(), 0).status != STATUS_SUCCESS)
                return "application write";
        const auto started = answerWord(device.request(
            IOCTL_TOVEX_START_MICRO, u32s({m_entryPoint, tests::support::BoardBoot::kStartParameter}), kWordBytes));
        if (started != kStartedRunning && started != kStartedOk)
            return "application start";
        return {};
    }

    // Temporary roots and the service defined in them through the service manager.
    tests::e2e::DaemonHarness m_harness{(setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1), sixBoards())};
    platform::device::SocketTransport m_transport;
    std::vector<std::unique_ptr<tests::support::BoardBoot>> m_devices;
    InstalledImages m_images;
    std::vector<TOVEX_MEM_XFER> m_records;
    uint32_t m_entryPoint = 0;
    std::string m_failure;
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration loads all six boards twice: by the loader (the iteration's time) and by bare
// requests; the counters give both per load and the loader's time over the transfer's.
void BM_LoadSixBoardsLoaderAgainstBareRequests(benchmark::State& state)
{
    System system;
    if (!system.ready()) {
        state.SkipWithError(("the system did not start: " + system.failure()).c_str());
        return;
    }
    // The first load finds the boards as the service started them; from then on every load
    // starts from running boards.
    if (const std::string failed = system.loadWithLoader(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    double loaderSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto loaderStart = Clock::now();
        if (const std::string failed = system.loadWithLoader(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        const double loader = secondsSince(loaderStart);
        const auto bareStart = Clock::now();
        if (const std::string failed = system.loadWithRequests(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        bareSeconds += secondsSince(bareStart);
        loaderSeconds += loader;
        state.SetIterationTime(loader);
    }
    const double loads = static_cast<double>(state.iterations());
    state.counters["loader_ms"] = loaderSeconds * 1e3 / loads;
    state.counters["bare_ms"] = bareSeconds * 1e3 / loads;
    state.counters["ratio"] = bareSeconds > 0 ? loaderSeconds / bareSeconds : 0;
    state.counters["boards"] = kBoards;
    state.counters["bytes_per_board"] = static_cast<double>(system.images().bytes());
}
BENCHMARK(BM_LoadSixBoardsLoaderAgainstBareRequests)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
