// debugout_probe write <count> <tag> <size>   writes <count> numbered messages, then says "done"
// debugout_probe hold                         opens the reader, says "open <error>", and holds
//                                             the channel until it is killed
// debugout_probe squat <gate>                 binds the channel's name as a plain socket that
//                                             never reads, says "bound", and once the file
//                                             <gate> exists says "received <count>"
// debugout_probe atexit                       writes "before exit", and "at exit" from a static
//                                             object's destructor as the process ends

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Reader.h"
#include "platform/debugout/tests/probe/ProbeText.h"

namespace {

constexpr int kUsage = 2;
constexpr int kRefused = 3;

int writeMessages(int count, const std::string& tag, size_t size)
{
    for (int i = 0; i < count; ++i)
        platform::debugout::write(platform::debugout::probe::probeText(tag, i, size));
    std::printf("done\n");
    return 0;
}

int hold()
{
    auto reader = platform::debugout::Reader::open();
    std::printf("open %u\n", static_cast<unsigned>(reader.error()));
    std::fflush(stdout);
    if (!reader.ok())
        return kRefused;
    for (;;)
        ::pause();
}

int squat(const std::string& gate)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto address = platform::debugout::channelAddress(platform::debugout::channelName());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        std::printf("bind failed\n");
        return kRefused;
    }
    std::printf("bound\n");
    std::fflush(stdout);
    struct stat info {};
    while (::stat(gate.c_str(), &info) != 0)
        ::usleep(1000);
    unsigned count = 0;
    char buffer[8192];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
        ++count;
    std::printf("received %u\n", count);
    return 0;
}

// Written when the process's static objects go, after the main thread's own are gone.
struct ExitWriter {
    ~ExitWriter() { platform::debugout::write("at exit"); }
};

int writeAtExit()
{
    platform::debugout::write("before exit");
    static ExitWriter writer;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 5)
        return writeMessages(std::atoi(argv[2]), argv[3], std::strtoul(argv[4], nullptr, 10));
    if (mode == "hold")
        return hold();
    if (mode == "atexit")
        return writeAtExit();
    if (mode == "squat" && argc == 3)
        return squat(argv[2]);
    std::fprintf(stderr, "usage: debugout_probe write <count> <tag> <size> | hold\n");
    return kUsage;
}
