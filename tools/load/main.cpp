// qlpcload: the board loader console program.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "api/productlog/ProductLog.h"
#include "tools/load/Loader.h"

namespace {

constexpr std::string_view kLogPrefix = "QLPCLOAD - ";

void console(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tools::load;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const LoaderSettings settings = readLoaderSettings();
    api::productlog::LogFile logFile(api::productlog::logFilePath(settings.installRoot));
    LoaderOutput output;
    output.console = console;
    output.productLog = [&](std::string_view text) {
        // Each entry starts a line of its own with its time stamp, so the message's own line
        // breaks around it are not repeated.
        while (!text.empty() && text.front() == '\n')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == '\n')
            text.remove_suffix(1);
        (void)logFile.append(std::string(kLogPrefix) + std::string(text));
    };
    auto boards = kwxBoardFacade();
    Loader loader(*boards, settings, output);
    return loader.run(arguments);
}
