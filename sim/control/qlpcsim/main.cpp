// qlpcsim: inspects and drives the simulated machine of a running driver service through its
// simulator-control socket.

#include <cstdio>
#include <string>
#include <vector>

#include "sim/control/qlpcsim/Run.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    sim::control::tool::ToolOutput out;
    const int code = sim::control::tool::connectAndRun(arguments, out);
    std::fputs(out.output().c_str(), stdout);
    std::fputs(out.errors().c_str(), stderr);
    return code;
}
