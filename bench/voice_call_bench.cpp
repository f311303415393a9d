// A voice-library call through the driver service: pv_getxmitslot on an open channel, one
// request to qlpc's voice host and its answer, beside a bare round trip of a frame of the same
// size over a SOCK_SEQPACKET socket pair to an echoing thread, in the same run. The goal: the
// call at most three times the bare round trip.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include "platform/service/ServiceManager.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/ServiceTable.h"

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(15);
// A request frame of the voice protocol is about this long; the answer too.
constexpr size_t kFrameBytes = 32;

// The driver service with its voice boards online (PvxBoards running) and pvxxB1C1 open.
class VoiceSystem {
public:
    VoiceSystem() : m_failure(start()) {}
    ~VoiceSystem()
    {
        if (m_channel >= 0)
            pv_close(m_channel);
        platform::voice::VoiceClient::instance().installTransport(nullptr);
        if (auto manager = platform::service::ServiceManager::open())
            if (auto service = manager->openService("PvxBoards", platform::service::serviceAccess::All))
                (void)service->control(platform::service::Control::Stop);
    }
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    int channel() const { return m_channel; }

private:
    std::string start()
    {
        if (!m_harness.start())
            return "the driver service did not start";
        if (tests::support::installService("PvxBoards").code != 0)
            return "PvxBoards not defined";
        auto manager = platform::service::ServiceManager::open(platform::service::managerAccess::All);
        if (!manager)
            return "no service manager";
        auto service = manager->openService("PvxBoards", platform::service::serviceAccess::All);
        if (!service || !service->start())
            return "PvxBoards did not start";
        const bool running = tests::support::waitUntil(
            [&] {
                auto status = service->queryStatus();
                return status && status->currentState == platform::service::ServiceState::Running;
            },
            kStartDeadline);
        if (!running)
            return "PvxBoards is not running";
        platform::voice::VoiceClient::instance().installTransport(nullptr);
        m_channel = pv_open("pvxxB1C1", 0);
        return m_channel >= 0 ? "" : "pvxxB1C1 does not open";
    }

    // The build's programs and the service table (services.conf), as the test programs' main gives
    // them: without the table neither the driver service nor PvxBoards is defined, whatever the
    // folder the benchmark runs in.
    static std::string environment()
    {
        setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1);
        setenv("QLPC_SOURCE_DIR", QLPC_BENCH_SOURCE, 1);
        return "voice boards=4\nboard slot=0 kind=kwx\n";
    }

    tests::e2e::DaemonHarness m_harness{environment()};
    int m_channel = -1;
    std::string m_failure;
};

VoiceSystem& system()
{
    static VoiceSystem instance;
    return instance;
}

void BM_PvGetXmitSlot(benchmark::State& state)
{
    VoiceSystem& voice = system();
    if (!voice.ready()) {
        state.SkipWithError(voice.failure().c_str());
        return;
    }
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    for (auto _ : state) {
        if (pv_getxmitslot(voice.channel(), &info) != 0) {
            state.SkipWithError("pv_getxmitslot failed");
            return;
        }
        benchmark::DoNotOptimize(slot);
    }
}
BENCHMARK(BM_PvGetXmitSlot)->UseRealTime();

// The same exchange without the voice protocol: one frame to a thread that sends it back.
void BM_BareSeqPacketRoundTrip(benchmark::State& state)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([fd = pair[1]] {
        std::array<uint8_t, kFrameBytes> frame{};
        for (;;) {
            const ssize_t n = ::recv(fd, frame.data(), frame.size(), 0);
            if (n <= 0 || ::send(fd, frame.data(), size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    });
    std::array<uint8_t, kFrameBytes> frame{};
    for (auto _ : state) {
        if (::send(pair[0], frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())
            || ::recv(pair[0], frame.data(), frame.size(), 0) != ssize_t(frame.size())) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_BareSeqPacketRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
