// scqlpc: gives every channel its voice-bus time slots; run by the voice software's bus start-up.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/busslots/SlotAssigner.h"

int main(int argc, char** argv)
{
    using namespace tools::busslots;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("usage: scqlpc -a N -b FIRST -c COUNT -f 0|1 [-e RESULTFILE]\n"
                    "Gives every channel its voice-bus transmit time slot from FIRST on (a KWMR channel a\n"
                    "second one); COUNT is the slots the channels need, -f the bus clock (0: 2.048 MHz,\n"
                    "1: 4.096 MHz), -e the file the result line is appended to.\n");
        return 0;
    }
    auto api = qlpcApi();
    std::string line;
    const int code = runSlotAssigner(*api, arguments, &line);
    std::printf("%s\n", line.c_str());
    return code;
}
