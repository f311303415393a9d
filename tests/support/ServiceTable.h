#pragma once

// The system's service definitions as services.conf at the top of the source tree lists them
// (the same table `./run setup` and the demo install), and their installation into the test's
// system root with `qlpcsc create`, as an administrator sets a system up.
//
//   support::installService("qlpc");                 // the driver service, PCI-scan program
//   support::installService("qlpc", "qlpc_wdm");     // ... or the Plug and Play one
//   support::installService("qlpcload");             // the board-load service
//   support::installService("tapisrv", {}, options, {.account = "", .withoutDependencies = true});
//                                                    // tapisrv alone, as whoever starts it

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

// What a test changes of a row: the account where the service is to run as the test's own user
// ("") or as another, the dependencies where the test starts the service without them.
struct RowChanges {
    std::optional<std::string> account; // given: in place of the table's ("" none)
    bool withoutDependencies = false;
};

// Defines the service `name` of the table in the current system root (replacing a previous
// definition); `program` replaces the table's program when given. Exit code and output of qlpcsc;
// code 1 with a message when the table has no such service.
RunResult installService(const std::string& name, const std::string& program = {},
                         const SpawnOptions& options = {}, const RowChanges& changes = {});

} // namespace tests::support
