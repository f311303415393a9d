#pragma once

// The reader of rule files. A file is a series of blocks, each one rule: its content lines are
// a keyword ("rule", "calling", "called", "reason", "calltype", "translate", "diag"), optional
// blanks, at most one "=", blanks, then the arguments. Lines starting with "#" are comments;
// a blank line ends a block. At most 15 blocks are read.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tsp/vorka/RuleTable.h"

namespace vorka {

// The engine's status word as reading leaves it.
enum Status : int16_t {
    kLoaded = 0,
    kIoError = 1,
    kInvalidToken = 2,
    kInvalidArgument = 3,
    kNoMemory = 4,
    kPrematureEnd = -1,
    kNotRead = 17,
};

// The diagnostic level and the base name of the logs; a "diag" line changes them at once, and
// they stay as set for the reads and parses that follow.
struct Diagnostics {
    Level level = Level::None;
    std::string base;
};

struct ReadResult {
    int16_t status = kLoaded;
    int line = 0; // the line the reader stopped at, counted from 1
};

// Reads the rules of `file` into `table` (already cleared). Stops at the first error with the
// rules read before it left in the table; `line` is kept current as lines are read, so that it
// names the line even when reading is cut short by an exception.
int16_t readRules(std::FILE* file, RuleTable& table, Diagnostics& diagnostics, int& line);

// Parses the element numbers of a calling, called, reason or call-type line. False when they
// come to more than a field holds.
bool parseSelection(std::string_view arguments, std::vector<uint32_t>& numbers);

} // namespace vorka
