#pragma once

// The system's service definitions as services.conf at the top of the source tree lists them
// (the same table `./run setup` and the demo install), and their installation into the test's
// system root with `qlpcsc create`, as an administrator sets a system up.
//
//   support::installService("qlpc");                 // the driver service, PCI-scan program
//   support::installService("qlpc", "qlpc_wdm");     // ... or the Plug and Play one
//   support::installService("qlpcload");             // the board-load service

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace tests::support {

struct ServiceRow {
    std::string name;
    std::string program;                   // a program of the build's bin/
    std::vector<std::string> arguments;
    std::vector<std::string> dependencies;
    std::string account;                   // empty: whoever starts it
    std::string displayName;
};

// Parses the table's text ('|'-separated fields, '#' comments); nullopt on a malformed line.
std::optional<std::vector<ServiceRow>> parseServiceTable(const std::string& text);
// The table of the source tree (QLPC_SOURCE_DIR/services.conf); empty when unreadable.
std::vector<ServiceRow> serviceTable();

// Defines the service `name` of the table in the current system root (replacing a previous
// definition); `program` replaces the table's program when given. Exit code and output of qlpcsc;
// code 1 with a message when the table has no such service.
RunResult installService(const std::string& name, const std::string& program = {},
                         const SpawnOptions& options = {});

} // namespace tests::support
