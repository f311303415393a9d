#pragma once

// The qlpcreg command line, parsed into a command without touching the registry, so that every
// text an administrator or a test gives it goes through one function (and one fuzz target).
//
//   qlpcreg [--user] query <key> [value]
//   qlpcreg [--user] set <key> <value> <type> <data>...
//   qlpcreg [--user] delete <key> [value]
//   qlpcreg [--user] delete-tree <key>
//   qlpcreg [--user] export <key>
//
// A key may start with its hive's name (HKEY_LOCAL_MACHINE, HKLM, HKEY_CURRENT_USER, HKCU);
// otherwise it is under HKEY_LOCAL_MACHINE, or HKEY_CURRENT_USER with --user. With --protected
// (in place of --user) it is in the protected values, the settings that are secrets, which
// only root and the administrators may read or change; a hive's name is then refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/registry/Types.h"

namespace platform::registry::qlpcreg {

enum class Verb {
    Help,
    Query,
    Set,
    Delete,
    DeleteTree,
    Export,
};

struct Command {
    Verb verb = Verb::Help;
    Hive hive = Hive::LocalMachine;
    std::string key;                  // below the hive, backslashes as given
    std::optional<std::string> value; // a value name; "" is the key's default value
    ValueType type = ValueType::None;
    std::vector<uint8_t> data; // the bytes set writes, exactly as stored
};

struct ParseResult {
    std::optional<Command> command;
    std::string message; // why the command line was refused
};

// `args` are argv[1..].
ParseResult parseCommandLine(const std::vector<std::string_view>& args);

// "sz", "expand_sz", "binary", "dword", "multi_sz" (any case; the REG_ names too).
std::optional<ValueType> parseType(std::string_view text);

// The bytes of a value of `type` from its data arguments: a text with its terminating zero;
// a DWORD in decimal or 0x hex, little-endian; hex byte pairs, optionally separated by blanks,
// commas or colons, over any number of arguments; texts of a multi-text value as several
// arguments or separated by the two characters \0, each stored with its zero and a closing zero.
base::Result<std::vector<uint8_t>> parseData(ValueType type, const std::vector<std::string_view>& args,
                                             std::string* message = nullptr);

std::string usage();

} // namespace platform::registry::qlpcreg
