// The qlpcsc command line (arguments split at zero bytes and line breaks) and the ImagePath
// command line the manager splits when it starts a service.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service/ImagePath.h"
#include "platform/service/qlpcsc/CommandLine.h"

using namespace platform::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0' || input[i] == '\n') {
            args.emplace_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    (void)qlpcsc::parseCommandLine(args);
    auto words = splitCommandLine(expandEnvironment(input));
    if (words.ok() && words->front().empty())
        __builtin_trap();
    return 0;
}
