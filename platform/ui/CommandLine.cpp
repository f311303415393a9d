#include "platform/ui/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace platform::ui {

namespace {

// Qt's own options, which QApplication takes out of the command line.
const std::set<std::string>& qtOptionsWithValue()
{
    static const std::set<std::string> options = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-style", "-stylesheet", "-display", "-geometry", "-session", "-title", "-name"};
    return options;
}

const std::set<std::string>& qtFlags()
{
    static const std::set<std::string> flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    return flags;
}

} // namespace

std::optional<int> checkCommandLine(int argc, char** argv, const std::string& usage)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "-?") {
            std::fprintf(stdout, "%s\n", usage.c_str());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0)
            argument.erase(0, 1);
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (qtOptionsWithValue().count(name)) {
            if (equals == std::string::npos)
                ++i; // its value
            continue;
        }
        if (qtFlags().count(name))
            continue;
        std::fprintf(stderr, "%s: unknown argument '%s'\n%s\n", argc > 0 ? argv[0] : "", argv[i], usage.c_str());
        return 2;
    }
    return std::nullopt;
}

} // namespace platform::ui
