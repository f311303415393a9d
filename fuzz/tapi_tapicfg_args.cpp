// The tapicfg command line: the input is split into arguments at zero bytes and line breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tapi/tapicfg/CommandLine.h"

using namespace platform::tapi::tapicfg;

// Parses the split arguments and, when they form a relay command, traps unless the block built
// from it has exactly kRelayBlockSize bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    size_t start = 0;
    // The index runs one past the end so the last argument is pushed too: "a\n\nb" gives three,
    // the middle one empty.
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0' || input[i] == '\n') {
            arguments.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string error;
    if (const auto command = parseCommandLine(arguments, error); command && command->verb == Verb::Relay)
        if (relayBlock(*command).size() != kRelayBlockSize)
            __builtin_trap();
    return 0;
}
