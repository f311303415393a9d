// A display record of any content, any buffer length and any integration: the text is copied
// only below the length, and the bytes past it stay as they were.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tsp/tsdi/Display.h"
#include "tsp/tsdi/Integration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(QL_DISPLAY_EX) + 3)
        return 0;
    QL_DISPLAY_EX record;
    std::memcpy(&record, data, sizeof record);
    const uint16_t integration = data[sizeof record];
    const uint32_t len = static_cast<uint32_t>(data[sizeof record + 1] | (data[sizeof record + 2] << 8)) % 400;
    static const uint16_t kPhones[] = {0, 51, 1, 101, 151, 201, 251, 301};
    const uint16_t phone = integration < 8 ? kPhones[integration] : 0;
    const tsp::tsdi::IntegrationChoice choice = tsp::tsdi::chooseIntegration({integration, 0xFFFF, phone});
    constexpr uint8_t kGuard = 0xA5;
    std::vector<char> buffer(len + 64, static_cast<char>(kGuard));
    const bool fits = tsp::tsdi::copyDisplay(record, choice.displayRows, choice.lastColumn, buffer.data(), len);
    for (size_t i = len; i < buffer.size(); ++i)
        if (static_cast<uint8_t>(buffer[i]) != kGuard)
            std::abort();
    if (fits != (len >= tsp::tsdi::displayBytes(choice.displayRows, choice.lastColumn)))
        std::abort();
    return 0;
}
