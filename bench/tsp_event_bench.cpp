// A raw lamp event at the simulated set to the TAPI client, beside the native API's own reader in
// the same run: one KWX board of 16 ports booted under the driver service with the voice software
// running; station 0/3 (the generic set) carries the events. The appearance's status lamp id is
// learnt first from a real ring on the station (the lamp the set flashes), then:
//
// - BM_NativeLampEvent (runs first, before tapisrv): the raw lamp event (flash) posted at port 3
//   through the simulator's control socket, to its arrival at a ql_get_event waiter of channel 4
//   in this process (the baseline).
// - BM_ProviderLampToOffering: the same event posted with tapisrv hosting the provider's test
//   variant and this process's TAPI application owning line 3: from the post to LINE_CALLSTATE
//   OFFERING of a new call at the client. Between iterations the lamp goes out (the call is IDLE)
//   and the call is deallocated, outside the timed part.
//
// Goal: the provider's path within 3 times the native path.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/qlpcapi.h"
#include "platform/tapi/Tapi.h"
#include "sim/control/ControlClient.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\n";
constexpr DWORD kLines = 16;
constexpr uint16_t kPort = 3;
constexpr UINT_T kChannel = kPort + 1; // the native API numbers channels from 1
constexpr DWORD kLine = kPort;
constexpr uint16_t kRawLampBase = 399; // + raw lamp state: 400 off, 402 flash
constexpr uint8_t kRawOff = 1;
constexpr uint8_t kRawFlash = 3;
constexpr auto kBound = std::chrono::seconds(10);
constexpr LONG_T kWaitMs = 200;

std::mutex g_lock;
std::optional<Clock::time_point> g_offeredAt;
HCALL g_offered = 0;
bool g_idle = false;

void onEvent(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR, DWORD_PTR)
{
    if (message != LINE_CALLSTATE)
        return;
    const auto now = Clock::now();
    std::lock_guard guard(g_lock);
    if (p1 == LINECALLSTATE_OFFERING && !g_offeredAt) {
        g_offeredAt = now;
        g_offered = static_cast<HCALL>(device);
    } else if (p1 == LINECALLSTATE_IDLE && static_cast<HCALL>(device) == g_offered) {
        g_idle = true;
    }
}

// Dispatches the application's messages until `done` holds or the bound passes.
template <typename Done>
bool until(HLINEAPP app, Done done)
{
    const auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        if (done())
            return true;
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return false;
}

std::vector<uint8_t> idBytes(uint16_t id) { return {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)}; }

// The system with the voice software running; tapisrv started on demand, after the native case.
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
    sim::control::ControlClient& control() { return *m_control; }
    uint16_t lampId() const { return m_lampId; }

    // tapisrv with the provider, this process's application and line 3 open; "" when ready.
    std::string provider()
    {
        if (m_line)
            return {};
        m_server = std::make_unique<tests::support::TapiServer>(m_harness.roots());
        m_server->addProviderToList(1, "QLTSP32Generic.TSP");
        if (!m_server->start())
            return "tapisrv did not start";
        DWORD count = 0;
        if (lineInitialize(&m_app, nullptr, onEvent, "Event bench", &count) != 0 || count != kLines)
            return "lineInitialize: " + std::to_string(count) + " lines";
        if (lineOpen(m_app, kLine, &m_line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                     nullptr) != 0) {
            m_line = 0;
            return "lineOpen";
        }
        return {};
    }
    HLINEAPP app() const { return m_app; }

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
        if (const auto voice = system.installVoice(); voice.code != 0)
            return "voice: " + voice.output;
        auto connected = sim::control::ControlClient::connect(m_harness.roots().runDir() + "/qlpcsim.sock");
        if (!connected.ok())
            return "control socket";
        m_control.emplace(std::move(connected.value()));
        return learnLamp();
    }

    // The lamp the set flashes when the station rings: the appearance's status lamp.
    std::string learnLamp()
    {
        const sim::control::StationAddress station{false, 0, kPort, {}};
        if (!m_control->ring(station, "5551234").ok())
            return "ring";
        const auto deadline = Clock::now() + kBound;
        while (Clock::now() < deadline && !m_lampId) {
            const auto state = m_control->setState(sim::control::SetAddress{0, kPort});
            if (state.ok())
                for (const auto& lamp : state.value().lamps)
                    if (lamp.mode == kRawFlash)
                        m_lampId = lamp.id;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!m_lampId)
            return "no lamp flashed at the ring";
        if (!m_control->farParty(station, sim::control::FarAction::HangUp).ok())
            return "far hangup";
        return {};
    }

    static std::string environment()
    {
        setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1);
        setenv("QLPC_SOURCE_DIR", QLPC_BENCH_SOURCE, 1);
        return kSystem;
    }

    tests::e2e::DaemonHarness m_harness{environment()};
    std::optional<sim::control::ControlClient> m_control;
    std::unique_ptr<tests::support::TapiServer> m_server;
    uint16_t m_lampId = 0;
    HLINEAPP m_app = 0;
    HLINE m_line = 0;
    std::string m_failure;
};

Machine& machine()
{
    static Machine instance;
    return instance;
}

void BM_NativeLampEvent(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    UINT_T unused = 0, channels = 0;
    if (ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels) != QL_OK || channels != kLines ||
        ql_init_chan(kChannel) != QL_OK) {
        state.SkipWithError("native API start");
        return;
    }
    const uint16_t code = kRawLampBase + kRawFlash;
    const auto data = idBytes(m.lampId());
    bool failed = false;
    for (auto _ : state) {
        const auto posted = Clock::now();
        if (!m.control().postEvent(0, kPort, code, data).ok()) {
            failed = true;
            break;
        }
        USHORT_T got = 0, datum = 0;
        const auto deadline = posted + kBound;
        while (got != code && Clock::now() < deadline)
            if (ql_get_event(kChannel, &got, &datum, kWaitMs) != QL_OK)
                got = 0;
        const auto arrived = Clock::now();
        if (got != code || datum != m.lampId()) {
            failed = true;
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(arrived - posted).count());
    }
    (void)ql_close_chan(kChannel);
    (void)ql_sys_release();
    if (failed)
        state.SkipWithError("the lamp event did not reach ql_get_event");
}
BENCHMARK(BM_NativeLampEvent)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ProviderLampToOffering(benchmark::State& state)
{
    Machine& m = machine();
    if (!m.ready()) {
        state.SkipWithError(m.failure().c_str());
        return;
    }
    if (const std::string failure = m.provider(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const auto data = idBytes(m.lampId());
    for (auto _ : state) {
        {
            std::lock_guard guard(g_lock);
            g_offeredAt.reset();
            g_offered = 0;
            g_idle = false;
        }
        const auto posted = Clock::now();
        if (!m.control().postEvent(0, kPort, kRawLampBase + kRawFlash, data).ok() ||
            !until(m.app(), [] {
                std::lock_guard guard(g_lock);
                return g_offeredAt.has_value();
            })) {
            state.SkipWithError("no LINE_CALLSTATE OFFERING");
            return;
        }
        Clock::time_point offeredAt;
        HCALL call = 0;
        {
            std::lock_guard guard(g_lock);
            offeredAt = *g_offeredAt;
            call = g_offered;
        }
        state.SetIterationTime(std::chrono::duration<double>(offeredAt - posted).count());
        // The lamp goes out: the offering call goes idle and is given back.
        if (!m.control().postEvent(0, kPort, kRawLampBase + kRawOff, data).ok() || !until(m.app(), [] {
                std::lock_guard guard(g_lock);
                return g_idle;
            })) {
            state.SkipWithError("no LINE_CALLSTATE IDLE");
            return;
        }
        (void)lineDeallocateCall(call);
    }
}
BENCHMARK(BM_ProviderLampToOffering)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
