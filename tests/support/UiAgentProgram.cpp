/*
 * Drives a GUI child through files in a private temporary folder: commands go into the FIFO "in",
 * answers come back as lines of "out", and "answers" and "boxes" hold the script and the record.
 * The constructor prepares the folder and environment before it spawns the child; ask() opens the
 * FIFO on first use and matches answers to commands by counting. lines() and boxes() turn the raw
 * text into lists that a test can compare.
 */
#include "tests/support/UiAgentProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tests::support {

namespace {

constexpr auto kAnswerTime = std::chrono::seconds(30);

// A file that does not exist yet reads as "", so callers can poll for it.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// A failed setup step returns early and leaves m_process without a child; ask() then answers "" at
// once.
UiAgentProgram::UiAgentProgram(const std::string& name, SpawnOptions options, const UiAgentRun& run)
{
    char folder[] = "/tmp/ui-agent-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    m_folder = folder;
    if (::mkfifo((m_folder + "/in").c_str(), 0600) != 0)
        return;
    if (run.answers) {
        // The stream closes at the end of this block, so the script is complete on disk before the
        // child starts.
        std::ofstream script(m_folder + "/answers");
        for (const std::string& answer : *run.answers)
            script << answer << "\n";
        options.environment["QLPC_UI_SCRIPT"] = m_folder + "/answers";
    }
    if (run.recordBoxes)
        options.environment["QLPC_UI_RECORD"] = m_folder + "/boxes";
    const char* lib = std::getenv("QLPC_BUILD_LIB");
    options.environment["QLPC_UI_AGENT"] = m_folder;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["LD_PRELOAD"] = std::string(lib ? lib : ".") + "/libqlpc_ui_agent.so";
    // A sanitized build's runtime would refuse a library loaded before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept and this one is appended after a colon.
    options.environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    m_process = Process::spawn(program(name), {}, options);
}

UiAgentProgram::~UiAgentProgram()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The child first (Process kills it if it still runs), then its folder.
    m_process = Process();
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder);
}

std::string UiAgentProgram::ask(const std::string& command)
{
    if (m_folder.empty() || m_process.pid() <= 0)
        return "";
    // The FIFO opens for writing once the agent holds it; a program that ended never will.
    if (m_fd < 0) {
        bool ended = false;
        waitUntil([&] {
            // Without O_NONBLOCK the open would block until a reader appears, and the deadline
            // could not apply. With it, the open fails at once and is tried again.
            m_fd = ::open((m_folder + "/in").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ended = m_fd < 0 && !m_process.running();
            return m_fd >= 0 || ended;
        }, kAnswerTime);
        if (m_fd < 0)
            return "";
    }
    const std::string line = command + "\n";
    if (::write(m_fd, line.data(), line.size()) != ssize_t(line.size()))
        return "";
    // Counts commands written, not answers received. A command that timed out keeps its place, so
    // its late answer is not taken for that of the next command.
    ++m_asked;
    std::vector<std::string> answers;
    auto read = [&] {
        // Whole lines only: the agent may be writing the last one.
        answers.clear();
        // The whole file is read again on each poll; answer n is line n.
        const std::string all = fileText(m_folder + "/out");
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            answers.push_back(all.substr(at, end - at));
        return answers.size() >= m_asked;
    };
    waitUntil([&] { return read() || !m_process.running(); }, kAnswerTime);
    // An answer written just before the program ended still counts.
    if (!read())
        return "";
    return answers[m_asked - 1];
}

// Text `a\nb` gives "a" and "b", `a\n` gives "a" and "", and empty text gives no lines.
std::vector<std::string> unescapeAgentLines(const std::string& escaped)
{
    std::vector<std::string> lines;
    std::string text;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            // The escaped character is consumed together with its backslash, so `\\n` yields a
            // backslash and an "n", not a line break. A lone backslash at the very end is kept as
            // it is.
            if (escaped[++i] == 'n') {
                lines.push_back(text);
                text.clear();
            } else {
                text += escaped[i];
            }
        } else {
            text += escaped[i];
        }
    }
    if (!text.empty() || !lines.empty())
        lines.push_back(text);
    return lines;
}

std::vector<std::string> UiAgentProgram::lines(const std::string& command, const std::string& verb)
{
    const std::string answer = ask(command);
    // The bare verb means an empty list. The parentheses below make an unexpected answer visible
    // in a failed comparison.
    if (answer == verb)
        return {};
    if (answer.rfind(verb + " ", 0) != 0)
        return {"(" + answer + ")"};
    return unescapeAgentLines(answer.substr(verb.size() + 1));
}

std::string UiAgentProgram::recorded() const
{
    return m_folder.empty() ? std::string() : fileText(m_folder + "/boxes");
}

std::vector<std::string> UiAgentProgram::boxes() const
{
    std::vector<std::string> shown;
    const std::string all = recorded();
    // A last line without a line break counts too: `end` becomes all.size(), and the next `at`
    // lies past it, which ends the loop.
    for (size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(at, end - at);
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        // Input boxes take title and prompt from fields 1 and 2; other four-field lines take
        // caption and text from fields 0 and 3. A tab inside a text changes the count, and the
        // line is then shown whole.
        if (fields.size() == 4 && fields[0] == "input")
            shown.push_back("input " + fields[1] + ": " + fields[2]);
        else if (fields.size() == 4)
            shown.push_back(fields[0] + ": " + fields[3]);
        else
            shown.push_back(line);
    }
    return shown;
}

} // namespace tests::support
