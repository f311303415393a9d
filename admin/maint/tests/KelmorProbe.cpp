// kelmor_probe: reads a board's state or flash through a library instance of its own, so the
// console's end-to-end test can hold what the console shows against an independent reading.
//   state BOARD                  "state S"
//   flash BOARD ADDRESS LENGTH   (address hexadecimal) one "0x%08X:0x%08X" line per word

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ntif/KWXNTIF.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 2 && args[0] == "state") {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(static_cast<uint32_t>(std::atoi(args[1].c_str())));
        uint32_t state = 0, substate = 0;
        if (KWXIF_GetStatus(serial, &state, &substate) != KWXIF_SUCCESS)
            return 1;
        std::printf("state %u\n", state);
        return 0;
    }
    if (args.size() == 4 && args[0] == "flash") {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(static_cast<uint32_t>(std::atoi(args[1].c_str())));
        const auto address = static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 16));
        const auto length = static_cast<uint32_t>(std::atoi(args[3].c_str()));
        std::vector<uint8_t> bytes(length);
        if (KWXIF_DebugMem(serial, KWXIF_MEM_READ_FLASH, address, bytes.data(), length) != KWXIF_SUCCESS)
            return 1;
        for (uint32_t i = 0; i + 4 <= length; i += 4) {
            const uint32_t word = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
            std::printf("0x%08X:0x%08X\n", address + i, word);
        }
        return 0;
    }
    return 2;
}
