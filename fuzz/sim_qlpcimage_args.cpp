// The qlpcimage command line: the input split into arguments at zero bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/images/qlpcimage/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string_view> args;
    const auto* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            args.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    (void)sim::images::tool::parseCommandLine(args);
    return 0;
}
