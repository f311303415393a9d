#pragma once

// The command line of `qlpcsim`, the simulator-control command:
//   qlpcsim [--socket PATH] list
//   qlpcsim [--socket PATH] add slot=N [key=value ...]     (the simulator file's board keys)
//   qlpcsim [--socket PATH] remove SLOT
//   qlpcsim [--socket PATH] post SLOT pass|CODE[:DATA]
//   qlpcsim [--socket PATH] fault SLOT setting ...          (clear, or key=value; see below)
//   qlpcsim [--socket PATH] event SLOT PORT CODE [HEXBYTES]
// Fault settings: post=CODE[:DATA], no-answer=0|1, late-ns=N, stuck-in-reset=0|1,
// corrupt-pointers=0|1, progress=0|1, failed-ports=MASK, start-failure=CODE, flash-fails=0|1,
// vpd-stuck=0|1, slow-vpd=0|1; "clear" first resets every fault. Numbers are decimal or 0x-hex.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/BoardConfig.h"

namespace sim::control::tool {

enum class Command : uint8_t { List, Add, Remove, Post, Fault, Event };

struct Options {
    Command command = Command::List;
    std::string socket; // empty: the run root's
    std::string spec;   // add
    unsigned slot = 0;
    uint32_t code = 0;
    uint32_t data = 0;
    std::vector<std::string> settings; // fault
    uint16_t port = 0;
    uint16_t eventCode = 0;
    std::vector<uint8_t> bytes; // event
};

struct ParsedCommandLine {
    std::optional<Options> options; // empty: `error` says why
    std::string error;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usage();

// Applies fault settings to `faults`; false (with `error`) for one that does not parse.
bool applyFaultSettings(const std::vector<std::string>& settings, board::FaultInjection& faults, std::string& error);

} // namespace sim::control::tool
