// Requests of the service provider in tapisrv, from this process's TAPI application to the
// provider's LINE_REPLY: one KWX board of 16 ports booted under the driver service with the voice
// software running, tapisrv hosting the provider's test variant, line 0 open and idle.
//
// - BM_SyncRoundTrip: lineGetLineDevStatus on the open line, answered at once by the provider
//   (the baseline: the client, the server and the provider's entry, no request pump).
// - BM_DevSpecificToReply: lineDevSpecific with the trace monitor's switch block (0x00080101,
//   all zero) to its LINE_REPLY. The request is queued on the line and run by its channel thread,
//   woken when it is queued; the goal is that it stays far below the 200 ms idle pass.
// - BM_MakeCallToReply: lineMakeCall (no destination) on line 0 to its LINE_REPLY: the channel
//   thread presses the set's free appearance and the reply goes out once the simulated set has
//   lit it. Each call is dropped afterwards, untimed.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/ServiceManager.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

namespace {

constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\n";
constexpr DWORD kLines = 16;
constexpr DWORD kDebugExCommand = 0x00080101;
constexpr size_t kDebugBlock = 396;
constexpr auto kReplyBound = std::chrono::seconds(10);

std::mutex g_lock;
std::vector<std::pair<DWORD_PTR, DWORD_PTR>> g_replies; // request id, result

void onEvent(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR)
{
    if (message != LINE_REPLY)
        return;
    std::lock_guard guard(g_lock);
    g_replies.emplace_back(p1, p2);
}

// Dispatches the application's messages until LINE_REPLY of `request` came: its result, or -1.
LONG awaitReply(HLINEAPP app, LONG request)
{
    const auto deadline = std::chrono::steady_clock::now() + kReplyBound;
    while (std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        {
            std::lock_guard guard(g_lock);
            for (auto it = g_replies.begin(); it != g_replies.end(); ++it)
                if (it->first == static_cast<DWORD_PTR>(request)) {
                    const LONG result = static_cast<LONG>(it->second);
                    g_replies.erase(it);
                    return result;
                }
        }
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return -1;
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
        if (lineInitialize(&m_app, nullptr, onEvent, "Request bench", &count) != 0 || count != kLines)
            return "lineInitialize: " + std::to_string(count) + " lines";
        return {};
    }

    // The build's programs and the service table, as the test programs' main gives them.
    static std::string environment()
    {
        setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1);
        setenv("QLPC_SOURCE_DIR", QLPC_BENCH_SOURCE, 1);
        return kSystem;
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

// Line 0, opened once for every benchmark of the run.
HLINE openLine(Machine& m)
{
    static HLINE line = 0;
    if (!line && lineOpen(m.app(), 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                          nullptr) != 0)
        line = 0;
    return line;
}

void BM_SyncRoundTrip(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    const HLINE line = openLine(m);
    if (!line) {
        state.SkipWithError("lineOpen");
        return;
    }
    std::vector<uint8_t> status(1024, 0);
    for (auto _ : state) {
        platform::tapi::setFieldAt(status, 0, static_cast<uint32_t>(status.size()));
        if (lineGetLineDevStatus(line, reinterpret_cast<LPLINEDEVSTATUS>(status.data())) != 0) {
            state.SkipWithError("lineGetLineDevStatus");
            return;
        }
    }
}
BENCHMARK(BM_SyncRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DevSpecificToReply(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    const HLINE line = openLine(m);
    if (!line) {
        state.SkipWithError("lineOpen");
        return;
    }
    std::vector<uint8_t> block(kDebugBlock, 0);
    platform::tapi::setFieldAt(block, 0, kDebugExCommand);
    for (auto _ : state) {
        const LONG request = lineDevSpecific(line, 0, 0, block.data(), static_cast<DWORD>(block.size()));
        if (request <= 0 || awaitReply(m.app(), request) != 0) {
            state.SkipWithError("lineDevSpecific");
            return;
        }
    }
}
BENCHMARK(BM_DevSpecificToReply)->UseRealTime()->Unit(benchmark::kMicrosecond);

// lineMakeCall to its LINE_REPLY on line 0 (no destination): the request is queued on the line,
// its channel thread presses the free appearance, and the reply goes out once the set has lit it.
// Each call is then dropped (untimed) once its request has ended.
void BM_MakeCallToReply(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    const HLINE line = openLine(m);
    if (!line) {
        state.SkipWithError("lineOpen");
        return;
    }
    for (auto _ : state) {
        HCALL call = 0;
        const LONG request = lineMakeCall(line, &call, nullptr, 0, nullptr);
        if (request <= 0 || awaitReply(m.app(), request) != 0) {
            state.SkipWithError("lineMakeCall");
            return;
        }
        state.PauseTiming();
        // The make-call request goes on to the dial tone: the drop waits for it to end.
        LONG drop = LINEERR_INUSE;
        const auto deadline = std::chrono::steady_clock::now() + kReplyBound;
        while ((drop = lineDrop(call, nullptr, 0)) == LINEERR_INUSE && std::chrono::steady_clock::now() < deadline) {
            (void)tapiDispatchCallbacks(m.app());
            ::poll(nullptr, 0, 10);
        }
        if (drop <= 0 || awaitReply(m.app(), drop) != 0) {
            state.SkipWithError("lineDrop");
            return;
        }
        (void)lineDeallocateCall(call);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeCallToReply)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
