// The other process of the pipe and lock tests. Each mode prints one line per step, "<step> <code>"
// with the step's error number, so the test can follow it:
//   client NAME   open the pipe, then echo every message back until the pipe breaks
//   open NAME     try to open the pipe once and end
//   serve NAME    create the pipe, wait for a client, echo one message, then stay until killed
//   hold NAME     take the single-instance lock, then stay until killed
//   starve NAME   create the pipe, use up every descriptor the process may open, then stay until
//                 killed

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PipeClient.h"
#include "platform/pipe/SingleInstance.h"

using namespace platform::pipe;
using platform::base::ErrorCode;

namespace {

constexpr size_t kMessageRoom = 512;
constexpr int kUsage = 2;

void report(const char* step, ErrorCode code)
{
    std::printf("%s %u\n", step, static_cast<unsigned>(code));
    std::fflush(stdout);
}

[[noreturn]] void stayUntilKilled()
{
    for (;;)
        ::pause();
}

int echo(PipeEnd& end, bool once)
{
    std::array<uint8_t, kMessageRoom> buffer{};
    for (;;) {
        auto got = end.read(buffer);
        if (!got) {
            report("read", got.error());
            return 0;
        }
        auto sent = end.write(std::span<const uint8_t>(buffer.data(), *got));
        report("echo", sent.error());
        if (once)
            return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return kUsage;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    if (mode == "client" || mode == "open") {
        auto client = PipeClient::open(name);
        report("open", client.error());
        if (!client || mode == "open")
            return 0;
        return echo(**client, false);
    }
    if (mode == "serve") {
        auto server = NamedPipe::create(name);
        report("ready", server.error());
        if (!server)
            return 0;
        report("connect", (*server)->connect().error());
        echo(**server, true);
        stayUntilKilled();
    }
    if (mode == "starve") {
        auto server = NamedPipe::create(name);
        if (!server) {
            report("ready", server.error());
            return 0;
        }
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        report("starved", errno == EMFILE ? ErrorCode::Success : platform::base::errorFromErrno(errno));
        stayUntilKilled();
    }
    if (mode == "hold") {
        auto lock = SingleInstance::acquire(name);
        report("held", lock.error());
        if (lock)
            stayUntilKilled();
        return 0;
    }
    return kUsage;
}
