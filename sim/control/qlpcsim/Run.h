#pragma once

// qlpcsim's commands carried out: the program's main connects and prints; the scenario runner
// runs the same commands over a connection of its own and reads what they print.

#include <cstdarg>
#include <string>
#include <vector>

#include "sim/control/ControlClient.h"
#include "sim/control/qlpcsim/CommandLine.h"

namespace sim::control::tool {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

// What a command prints: its output and its error messages, kept apart.
class ToolOutput {
public:
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }

private:
    static void append(std::string& to, const char* format, va_list args);
    std::string m_output;
    std::string m_errors;
};

// What `qlpcsim set` prints of a set.
void printSet(ToolOutput& out, unsigned slot, unsigned port, const SetState& state);

// The first word after the options (the verb the messages name).
std::string verbOf(const std::vector<std::string>& arguments);

// One parsed command over a connected client: the program's exit code. `verb` and `socket` only
// word the messages (socket empty: the run root's).
int run(const Options& options, ControlClient& client, ToolOutput& out, const std::string& verb,
        const std::string& socket = {});

// Parses the arguments and runs the command over `client` (a socket option among them is not
// used); `where` words the messages that name the service's socket.
int runArguments(const std::vector<std::string>& arguments, ControlClient& client, ToolOutput& out,
                 const std::string& where);

// Parses the arguments, connects to the socket they name and runs the command, as the program does.
int connectAndRun(const std::vector<std::string>& arguments, ToolOutput& out);

} // namespace sim::control::tool
