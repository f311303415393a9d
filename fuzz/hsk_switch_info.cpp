// Board 0's switch information, any 6 bytes, through the integration choice: a start either
// fails with its text or names an integration with texts that fit their fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tsp/tsdi/Integration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(QL_SWITCH_INFO))
        return 0;
    QL_SWITCH_INFO info;
    std::memcpy(&info, data, sizeof info);
    const tsp::tsdi::IntegrationChoice choice = tsp::tsdi::chooseIntegration(info);
    if (choice.ok) {
        if (choice.integration < 1 || choice.integration > 7 || choice.info.szSwitchName[50] != 0 ||
            choice.info.szPhoneName[50] != 0 || choice.info.szIntegration[51] != 0 || choice.info.szSwitchName[0] == 0)
            std::abort();
    } else if (choice.message.empty()) {
        std::abort();
    }
    return 0;
}
