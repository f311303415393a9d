#pragma once

// A GUI program of this tree run as a child process offscreen with the UI agent
// (libqlpc_ui_agent.so, see platform/ui/testing/UiAgent.cpp) preloaded: one command at a time
// to the agent and its answer, the boxes the program recorded (QLPC_UI_RECORD) and the answers
// it takes from its script (QLPC_UI_SCRIPT).

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace tests::support {

struct UiAgentRun {
    // The boxes recorded in a file and none shown; false: every box is the real one, run modally
    // (the agent works it: it starts inside the box's own loop when the program has none yet).
    bool recordBoxes = true;
    // The script of answers, one a line (QLPC_UI_SCRIPT); none: no script.
    std::optional<std::vector<std::string>> answers;
};

class UiAgentProgram {
public:
    // Starts the program `name` of this tree's bin folder with `options` (environment added to).
    UiAgentProgram(const std::string& name, SpawnOptions options, const UiAgentRun& run = {});
    ~UiAgentProgram();
    UiAgentProgram(const UiAgentProgram&) = delete;
    UiAgentProgram& operator=(const UiAgentProgram&) = delete;

    // One command to the agent; its answer, or "" when none came within 30 seconds or the program
    // ended without giving it.
    std::string ask(const std::string& command);
    // The lines of a list answer ("items ..." or "windows ..."), unescaped; the answer itself in
    // parentheses when it is not one of `verb`.
    std::vector<std::string> lines(const std::string& command, const std::string& verb);
    // The record file as written, and its lines each as "caption: text" ("input title: prompt"
    // for an input box, other lines as they are).
    std::string recorded() const;
    std::vector<std::string> boxes() const;

    Process& process() { return m_process; }

private:
    std::string m_folder;
    Process m_process;
    int m_fd = -1;
    size_t m_asked = 0;
};

// The agent's escaped text ("\n" a line break, "\\" a backslash) as its lines.
std::vector<std::string> unescapeAgentLines(const std::string& escaped);

} // namespace tests::support
