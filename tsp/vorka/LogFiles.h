#pragma once

// The engine's own log files: "<base>.ERR" and "<base><channel>.LOG" in the install root's log/
// folder. The base name comes from a rule file, so only its last path component is taken: a
// rule file cannot steer a log outside the folder.

#include <string>
#include <string_view>

#include "tsp/vorka/RuleTable.h"

namespace vorka {

// The install root: the variable QLPCPATH, else the default root. Read at every call.
std::string installRoot();

// The path of a log for a base name and the suffix after it; empty when the base names no file.
std::string logPath(std::string_view base, std::string_view suffix);

// Appends the bytes in one write to the file, creating it readable by its owner only. A symbolic
// link or anything but a regular file is not written, nor is a file that cannot be opened.
void appendLog(const std::string& path, std::string_view bytes);

// The table as the level hi dump shows it after a read.
std::string dumpText(const RuleTable& table);

} // namespace vorka
