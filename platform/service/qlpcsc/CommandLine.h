#pragma once

// The command line of `qlpcsc`:
//   qlpcsc create <name> <imagepath+args> [--depend a,b] [--display text] [--start n]
//                [--account user[:group]] [--env NAME=value]...
//   qlpcsc delete|start|stop|query <name>      (start takes the service's arguments after it)
//   qlpcsc list

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service::qlpcsc {

enum class Verb { Create, Delete, Start, Stop, Query, List };

struct Command {
    Verb verb = Verb::List;
    std::string name;
    std::string imagePath;
    std::vector<std::string> dependencies;
    std::string displayName;
    std::string account;
    std::vector<std::string> environment; // --env, each once
    StartType startType = StartType::Demand;
    std::vector<std::string> startArguments;
};

// InvalidParameter for anything the usage does not allow.
base::Result<Command> parseCommandLine(const std::vector<std::string>& arguments);
std::string usage();

} // namespace platform::service::qlpcsc
