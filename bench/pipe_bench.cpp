// Pipe message round trips against a bare SOCK_SEQPACKET socket pair, in the same run: what the
// message-mode layer (handshake aside) costs per message over the socket it runs on.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PipeClient.h"

using namespace platform::pipe;

namespace {

// Both sides read into buffers of this size. It exceeds the largest message measured, 512 bytes,
// so a message is not cut at the reader.
constexpr size_t kRoom = 1024;

// The run root of this benchmark: a short folder of its own under /tmp.
class BenchRunRoot {
public:
    BenchRunRoot()
    {
        char pattern[] = "/tmp/qpb-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
        ::setenv("QLPC_RUNDIR", m_path.c_str(), 1);
    }
    ~BenchRunRoot()
    {
        std::string command = "rm -rf '" + m_path + "'";
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }

private:
    std::string m_path;
};

void BM_PipeRoundTrip(benchmark::State& state)
{
    // Declared first and so destroyed last: the folder goes only after the pipe ends declared
    // below it are gone.
    BenchRunRoot root;
    const size_t size = static_cast<size_t>(state.range(0));
    auto server = NamedPipe::create("\\\\.\\pipe\\bench");
    // A failed create hands its error on to client, and no open is tried without a server.
    auto client = server ? PipeClient::open("\\\\.\\pipe\\bench") : platform::base::fail(server.error());
    if (!server || !client) {
        state.SkipWithError("pipe not made");
        return;
    }
    // The echo side runs the client end on its own thread through a copy of *client, while the
    // timed loop drives the server end. Its loop has no stop flag: it ends when a read or write
    // fails.
    std::thread echo([end = *client] {
        std::vector<uint8_t> buffer(kRoom);
        for (;;) {
            auto got = end->read(buffer);
            if (!got || !end->write(std::span<const uint8_t>(buffer.data(), *got)))
                return;
        }
    });
    std::vector<uint8_t> message(size, 0x5A);
    std::vector<uint8_t> reply(kRoom);
    for (auto _ : state) {
        if (!(*server)->write(message) || !(*server)->read(reply)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    (*server)->close();
    // The close must come before this join, since an idle echo thread sits in read and returns
    // only when that fails. A loop left by the error break passes here too, so the thread is
    // joined either way.
    echo.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BareSeqpacketRoundTrip(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv takes exactly one send and neither side
    // needs a length prefix or a loop over partial reads.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([fd = fds[1]] {
        std::vector<uint8_t> buffer(kRoom);
        for (;;) {
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            // recv gives 0 once the other end is shut down, which ends the thread. MSG_NOSIGNAL
            // turns a write to a closed peer into an error return; a SIGPIPE would end the whole
            // process.
            if (got <= 0 || ::send(fd, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL) != got)
                return;
        }
    });
    std::vector<uint8_t> message(size, 0x5A);
    std::vector<uint8_t> reply(kRoom);
    for (auto _ : state) {
        if (::send(fds[0], message.data(), message.size(), MSG_NOSIGNAL) < 0
            || ::recv(fds[0], reply.data(), reply.size(), 0) <= 0) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

// 4 and 6 bytes are the signal-detection pipe's messages, 6 the event pipe's largest packet.
BENCHMARK(BM_PipeRoundTrip)->Arg(4)->Arg(6)->Arg(512)->UseRealTime();
BENCHMARK(BM_BareSeqpacketRoundTrip)->Arg(4)->Arg(6)->Arg(512)->UseRealTime();

BENCHMARK_MAIN();
