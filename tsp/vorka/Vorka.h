#pragma once

// VORKA, the display-rule engine: rules that an administrator writes in a text file turn the
// text on an emulated set's display into caller-identification fields. One rule table serves the
// whole provider; a read replaces it while parses wait, parses run side by side.
//
// The engine logs to files of its own in the install root's log/ folder, named by the base name
// a rule file's "diag" line gives: "<base>.ERR" for reading errors, "<base><channel>.LOG" for the
// table read at level hi and for parses at level low and above. They are created readable by
// their owner only: parse logs hold callers' numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads a rule file into the table (clearing it first) and answers the engine's status: 0 the
// rules are loaded, 1 the file cannot be opened or read, 2 an invalid token, 3 an invalid
// argument, 4 insufficient memory, -1 a file without any rule. A null path only answers the
// status (17 until a file has been read). `channel` names the log of the table's dump.
int16_t VORKA_read_config(const char* path, int channel);

// Parses a display text: 0 and the calling, called, reason and call-type fields joined by commas
// in `result`, or 16 when no rule fits (result unchanged).
int VORKA_parse(std::string_view display, std::string& result, int channel);

namespace vorka {

struct Fields {
    std::string calling;
    std::string called;
    std::string reason;
    std::string callType;

    bool operator==(const Fields&) const = default;
};

// The four fields of the first rule that fits the whole display text (up to 199 characters
// each), or nothing. The display is read as the set's text: it ends at a NUL.
std::optional<Fields> parseFields(std::string_view display, int channel);

// The fields joined as VORKA_parse gives them.
std::string joinFields(const Fields& fields);

// Back to the state of a freshly loaded engine: no rules, status 17, level none, no base name.
void resetForTests();

} // namespace vorka
