#pragma once

// Spawning and stopping the programs that multi-process tests drive, and waiting for a condition
// with a deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tests::support {

// The path of a program built by this tree (QLPC_BUILD_BIN), e.g. program("qlpcreg").
std::string program(const std::string& name);

struct SpawnOptions {
    std::map<std::string, std::string> environment; // added to (or overriding) the test's own
    bool captureOutput = true;                        // stdout and stderr into one text
    std::optional<uid_t> uid;                         // run as this user ...
    std::optional<gid_t> gid;                         // ... with this primary group
    std::vector<gid_t> groups;                        // ... and these supplementary groups
    std::string standardInput;                        // written to the child's stdin, then closed
};

class Process {
public:
    Process() = default;
    ~Process(); // kills the child if it still runs
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts `path` with `args` (argv[1..]). A failed start gives a Process whose pid() is -1.
    static Process spawn(const std::string& path, const std::vector<std::string>& args,
                         const SpawnOptions& options = {});

    pid_t pid() const { return m_pid; }
    bool running();

    // Waits for the child to end; its exit code, 128 + signal when killed, or nullopt on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void kill(int signal);

    // What the child wrote so far (complete once wait() returned).
    const std::string& output();

private:
    void drain(bool block);

    pid_t m_pid = -1;
    int m_outFd = -1;
    std::optional<int> m_status;
    std::string m_output;
};

// Runs a program to its end and gives its exit code and output; code -1 on time-out.
struct RunResult {
    int code = -1;
    std::string output;
};
RunResult run(const std::string& path, const std::vector<std::string>& args,
              const SpawnOptions& options = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls `condition` until it holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10),
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

} // namespace tests::support
