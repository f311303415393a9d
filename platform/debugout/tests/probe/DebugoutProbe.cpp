// debugout_probe write <count> <tag> <size>   writes <count> numbered messages, then says "done"
// debugout_probe hold                         opens the reader, says "open <error>", and holds
//                                             the channel until it is killed

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 5)
        return writeMessages(std::atoi(argv[2]), argv[3], std::strtoul(argv[4], nullptr, 10));
    if (mode == "hold")
        return hold();
    std::fprintf(stderr, "usage: debugout_probe write <count> <tag> <size> | hold\n");
    return kUsage;
}
