// The service provider at rest in tapisrv: six KWX boards of 16 ports booted under the driver
// service, tapisrv hosting the provider's test variant (96 lines), and the CPU time tapisrv takes
// over 10 s of real time with all 96 lines open and idle (no requests, no calls: their channel
// threads wait on their events alone instead of passing every 200 ms), beside the same server with
// every line closed in the same run.
//
// Goal: the 96 open idle lines under 1 % of one core (counter "core_percent", in the 10 ms
// clock ticks of the process's times, so steps of 0.1 %; "core_percent_fine" is the same from the
// nanoseconds on CPU of each of the server's threads).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/ServiceManager.h"
#include "platform/tapi/Tapi.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

namespace {

constexpr unsigned kBoards = 6;
constexpr DWORD kLines = kBoards * 16;
constexpr auto kIdle = std::chrono::seconds(10);

std::string sixBoards()
{
    std::string boards;
    for (unsigned slot = 0; slot < kBoards; ++slot)
        boards += "board slot=" + std::to_string(slot) + " kind=kwx\n";
    return boards;
}

void ignore(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// The CPU seconds (user + system) of a process so far, or -1.
double cpuSeconds(uint32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The nanoseconds on CPU of a process's threads so far (those alive now), or -1.
double cpuSecondsFine(uint32_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return -1;
    unsigned long long ns = 0;
    for (const auto& task : tasks) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        if (in >> onCpu)
            ns += onCpu;
    }
    return static_cast<double>(ns) / 1e9;
}

// The system with tapisrv running and this process's TAPI application.
class Machine {
public:
    Machine() : m_failure(start()) {}
    ~Machine()
    {
        if (m_app)
            (void)lineShutdown(m_app);
    }
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    HLINEAPP app() const { return m_app; }

    uint32_t serverPid() const
    {
        auto manager = platform::service::ServiceManager::open();
        if (!manager)
            return 0;
        auto service = manager->openService("tapisrv");
        if (!service)
            return 0;
        auto status = service->queryStatusEx();
        return status ? status->processId : 0;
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
        if (const auto booted = system.boot(); booted.code != 0)
            return "boot: " + booted.output;
        // Every channel opens with its voice device: the voice boards and their bus.
        if (const auto voice = system.installVoice(); voice.code != 0)
            return "voice: " + voice.output;
        m_server = std::make_unique<tests::support::TapiServer>(m_harness.roots());
        m_server->addProviderToList(1, "QLTSP32Generic.TSP");
        if (!m_server->start())
            return "tapisrv did not start";
        DWORD count = 0;
        if (lineInitialize(&m_app, nullptr, ignore, "Idle bench", &count) != 0 || count != kLines)
            return "lineInitialize: " + std::to_string(count) + " lines";
        return {};
    }

    // The build's programs and the service table, as the test programs' main gives them.
    static std::string environment()
    {
        setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1);
        setenv("QLPC_SOURCE_DIR", QLPC_BENCH_SOURCE, 1);
        return sixBoards();
    }

    tests::e2e::DaemonHarness m_harness{environment()};
    std::unique_ptr<tests::support::TapiServer> m_server;
    HLINEAPP m_app = 0;
    std::string m_failure;
};

Machine& machine()
{
    static Machine instance;
    return instance;
}

void measure(benchmark::State& state, Machine& m)
{
    const uint32_t pid = m.serverPid();
    for (auto _ : state) {
        const double before = cpuSeconds(pid);
        const double beforeFine = cpuSecondsFine(pid);
        std::this_thread::sleep_for(kIdle);
        const double used = cpuSeconds(pid) - before;
        const double usedFine = cpuSecondsFine(pid) - beforeFine;
        if (before < 0 || used < 0 || beforeFine < 0) {
            state.SkipWithError("tapisrv's CPU time cannot be read");
            return;
        }
        const double seconds = std::chrono::duration<double>(kIdle).count();
        state.counters["core_percent"] = used / seconds * 100.0;
        state.counters["core_percent_fine"] = usedFine / seconds * 100.0;
    }
}

// The baseline: the provider loaded and initialised, every line closed.
void BM_TapisrvNoLineOpenFor10Seconds(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    measure(state, m);
}
BENCHMARK(BM_TapisrvNoLineOpenFor10Seconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Tapisrv96IdleLinesOpenFor10Seconds(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    std::vector<HLINE> lines(kLines, 0);
    for (DWORD i = 0; i < kLines; ++i) {
        if (lineOpen(m.app(), i, &lines[i], 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                     nullptr)
            != 0) {
            state.SkipWithError(("lineOpen " + std::to_string(i)).c_str());
            return;
        }
    }
    measure(state, m);
    for (HLINE line : lines)
        (void)lineClose(line);
}
BENCHMARK(BM_Tapisrv96IdleLinesOpenFor10Seconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
