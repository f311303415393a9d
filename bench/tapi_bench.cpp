// The telephony server's round trip: lineGetCallStatus through the server's socket to the test
// provider against a bare SOCK_SEQPACKET ping-pong of the same frame sizes (the goal: at most
// 3x), lineDevSpecific to its LINE_REPLY, and lineGetCallStatus from 8 threads at once. The
// server (the same Host and Server that tapisrv runs) lives in this process; the client reaches
// it over its socket as any program does.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/registry/Key.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/host/Host.h"
#include "platform/tapi/server/Server.h"

using namespace platform::tapi;

namespace {

constexpr DWORD kVoice = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
// A lineGetCallStatus request and its answer (the 56-byte record in a blob).
constexpr size_t kRequestBytes = 20;
constexpr size_t kAnswerBytes = 72;

// Holds only the id of the latest reply, so a waiter can have just one request outstanding; a
// second reply arriving in the same dispatch would overwrite the first.
std::atomic<LONG> g_lastReply{0};

// For LINE_REPLY the first parameter is the id that the asynchronous call returned, which is what
// waitReply compares.
void callback(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR, DWORD_PTR)
{
    if (message == LINE_REPLY)
        g_lastReply = static_cast<LONG>(p1);
}

struct Telephony {
    // The order matters: the roots are set before the registry is touched, the provider entries
    // are written before the host starts, and the server runs before the client's first line call.
    Telephony()
    {
        char pattern[] = "/tmp/tapibench-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* sub : {"/sys", "/run", "/user", "/inst"})
            std::filesystem::create_directories(root + sub);
        ::setenv("QLPC_SYSROOT", (root + "/sys").c_str(), 1);
        ::setenv("QLPC_RUNDIR", (root + "/run").c_str(), 1);
        ::setenv("QLPC_USERROOT", (root + "/user").c_str(), 1);
        ::setenv("QLPCPATH", (root + "/inst").c_str(), 1);
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   "Software\\Telephony\\Providers");
        (void)key->setDword("NumProviders", 1);
        (void)key->setDword("ProviderID0", 1);
        (void)key->setString("ProviderFilename0", "TESTTSP.TSP");
        host = Host::start();
        server = std::make_unique<Server>(host, ServerOptions{});
        (void)server->start();
        DWORD count = 0;
        (void)lineInitialize(&app, nullptr, callback, "bench", &count);
        (void)lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr);
        const LONG made = lineMakeCall(line, &call, "100", 0, nullptr);
        // lineMakeCall only starts the work and returns a request id. The call handle may be used
        // once the reply has come, so the constructor waits for it here.
        waitReply(made);
    }
    // Takes things down in reverse: the client while its server still answers, then the server,
    // then the host it was built on, and the folders last.
    ~Telephony()
    {
        (void)lineShutdown(app);
        server->stop();
        host->stop();
        std::filesystem::remove_all(root);
    }
    // Polls the application's callback descriptor and dispatches what has arrived; the dispatch
    // runs callback, which stores the id tested by the loop. The 100 ms limit bounds each wait,
    // not the whole, and only an exact match ends the loop.
    void waitReply(LONG id)
    {
        while (g_lastReply.load() != id) {
            pollfd fd{tapiCallbackFd(app), POLLIN, 0};
            ::poll(&fd, 1, 100);
            (void)tapiDispatchCallbacks(app);
        }
    }
    std::string root;
    std::shared_ptr<Host> host;
    std::unique_ptr<Server> server;
    HLINEAPP app = 0;
    HLINE line = 0;
    HCALL call = 0;
};

// A plain pointer and not a static object, so that main can choose when the destructor runs. It
// stays null if no benchmark asked for it, and deleting null does nothing.
Telephony* g_telephony = nullptr;

Telephony& telephony()
{
    if (!g_telephony)
        g_telephony = new Telephony();
    return *g_telephony;
}

// The baseline sends 20 bytes and gets 72 back. The echo thread answers with the fixed answer size
// whatever it received, so the exchange has the shape of a call and its result, not of an echo.
void BM_SeqpacketPingPong(benchmark::State& state)
{
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    std::thread echo([fd = pair[1]] {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            (void)::send(fd, buffer, kAnswerBytes, MSG_NOSIGNAL);
        }
    });
    char request[kRequestBytes] = {};
    char answer[256];
    for (auto _ : state) {
        (void)::send(pair[0], request, sizeof request, MSG_NOSIGNAL);
        benchmark::DoNotOptimize(::recv(pair[0], answer, sizeof answer, 0));
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_SeqpacketPingPong)->UseRealTime();

void BM_LineGetCallStatus(benchmark::State& state)
{
    Telephony& t = telephony();
    LINECALLSTATUS status{};
    for (auto _ : state) {
        // TAPI requires the caller to state the size of the record before each call; it fills no
        // more than that.
        status.dwTotalSize = sizeof status;
        if (lineGetCallStatus(t.call, &status) != 0)
            state.SkipWithError("lineGetCallStatus failed");
    }
}
// Real time is measured because the work is done on the server's threads, which the CPU time of
// the calling thread would leave out. With 8 threads all of them query the same call handle.
BENCHMARK(BM_LineGetCallStatus)->UseRealTime()->Threads(1)->Threads(8);

void BM_LineDevSpecificToItsReply(benchmark::State& state)
{
    Telephony& t = telephony();
    // Declared outside the loop, so it outlives each asynchronous request that points to it.
    uint8_t block[2060] = {};
    for (auto _ : state) {
        const LONG id = lineDevSpecific(t.line, 0, 0, block, sizeof block);
        // A positive result is a request id; zero or an error brings no reply to wait for, so the
        // loop must stop before waitReply.
        if (id <= 0) {
            state.SkipWithError("lineDevSpecific refused");
            break;
        }
        // Waiting inside the iteration puts the reply's way back into the measured time and keeps
        // one request outstanding at a time.
        t.waitReply(id);
    }
}
BENCHMARK(BM_LineDevSpecificToItsReply)->UseRealTime();

} // namespace

// Written out in place of BENCHMARK_MAIN, which leaves no room for teardown between the last
// benchmark and the return from main.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The providers stop before the process's statics go.
    delete g_telephony;
    return 0;
}
