#pragma once

// qlpcload's command line. Options are introduced by '/' or '-', their letters compare without
// regard to case, and /b, /i, /l and /f take the next argument as their value.

#include <optional>
#include <string>
#include <vector>

namespace tools::load {

struct LoaderOptions {
    std::optional<std::string> boardSerialText; // /b: only that board
    std::optional<std::string> applicationFile; // /i
    std::optional<std::string> fpgaFile;        // /l
    std::optional<std::string> flashFile;       // /f: empty for the default boot image
    bool loadFpga = true;                       // cleared by /x and by /f
    bool loadApplication = true;                // cleared by /r and by /f
};

struct OptionsOutcome {
    enum class Kind { Load, Help, Error };
    Kind kind = Kind::Load;
    LoaderOptions options;
    std::string message; // for an error: what was wrong, as printed
};

OptionsOutcome parseLoaderOptions(const std::vector<std::string>& arguments);

std::string loaderUsage();

} // namespace tools::load
