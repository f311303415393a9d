// qlpcload's command line (arguments split at zero bytes and line breaks) and the serial text
// of its /b option.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/load/Loader.h"
#include "tools/load/LoaderOptions.h"
#include "tools/load/SerialText.h"

// Runs the option parser, then the serial parser on the option's text when there is one, the file
// resolver on each argument and the serial parser on the raw input; no result is compared, so a
// failure shows only as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0' || input[i] == '\n') {
            args.emplace_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    const auto outcome = tools::load::parseLoaderOptions(args);
    if (outcome.options.boardSerialText)
        (void)tools::load::parseSerialText(*outcome.options.boardSerialText);
    // These calls do not depend on the parse outcome, so arguments the option parser turns down
    // still reach them.
    for (const std::string& arg : args)
        (void)tools::load::resolveFile("/q", arg);
    (void)tools::load::parseSerialText(input);
    return 0;
}
