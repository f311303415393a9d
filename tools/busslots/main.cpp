// scqlpc: gives every channel its voice-bus time slots; run by the voice software's bus start-up.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/busslots/SlotAssigner.h"

int main(int argc, char** argv)
{
    using namespace tools::busslots;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto api = qlpcApi();
    std::string line;
    const int code = runSlotAssigner(*api, arguments, &line);
    std::printf("%s\n", line.c_str());
    return code;
}
