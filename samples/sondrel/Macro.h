#pragma once

// Macro files: scripts of native-API calls with waits for phone events, run on a thread of their
// own. A file is read in pieces of at most 127 characters (a longer line gives several), each cut
// into at most 9 tokens at blanks, commas, tabs, carriage returns and newlines; a piece without
// tokens or whose first token begins with '#' is a comment. The keyword (compared without regard
// to case) is PAUSE, VAR, waitevent or a native-API call's name; arguments name variables or are
// numbers in C notation. Files written with "\r\n" line ends read as those with "\n".

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Event.h"
#include "samples/sondrel/ChannelMonitors.h"
#include "samples/sondrel/ExerciserLog.h"

namespace sondrel {

class MacroReader {
public:
    static constexpr size_t kPieceLength = 127;

    explicit MacroReader(std::istream& in) : m_in(in) {}
    // The next piece with its newline removed; none at the end of the file.
    std::optional<std::string> next();

private:
    std::istream& m_in;
};

inline constexpr size_t kMaxTokens = 9;
std::vector<std::string> tokenize(std::string_view line);
bool isComment(const std::vector<std::string>& tokens);

// A number as the C library's strtoul reads it, on 32 bits: decimal, "0x" hexadecimal, a leading
// 0 octal; the longest prefix counts ("12ab" is 12); an overflow gives 0xFFFFFFFF; "-n" is n
// negated modulo 2^32; no number is 0.
uint32_t macroNumber(std::string_view text);

class MacroVariables {
public:
    static constexpr size_t kMaxVariables = 32;
    static constexpr size_t kMaxLength = 31;

    // An existing name gets the new value (cut to 31 characters); a new one is added while fewer
    // than 32 exist; a name longer than 31 characters is ignored like a 33rd.
    void set(const std::string& name, const std::string& value);
    const std::string* find(const std::string& name) const;
    size_t size() const { return m_names.size(); }

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
};

// Whether the run goes on, and the waits that end early when it does not.
class MacroStop {
public:
    MacroStop();
    bool keepRunning() const { return m_keepRunning; }
    void request();
    // Waits `ms` on the platform clock; false when a stop came meanwhile.
    bool pause(uint32_t ms);

private:
    std::atomic<bool> m_keepRunning{true};
    std::shared_ptr<platform::base::Event> m_stopped;
};

// Runs the commands of one macro: PAUSE, VAR, waitevent and the API calls.
class MacroInterpreter {
public:
    static constexpr uint32_t kStepMs = 100;

    MacroInterpreter(ExerciserLog& log, MacroStop& stop) : m_log(log), m_stop(stop) {}
    // One command line's tokens (keyword first); false ends the run.
    bool dispatch(const std::vector<std::string>& tokens, int lineNumber);
    const MacroVariables& variables() const { return m_variables; }
    // An argument as a number or a text: the variable's value when the token names one.
    uint32_t numberOf(const std::string& token) const;
    std::string textOf(const std::string& token) const;

private:
    bool waitEvent(const std::vector<std::string>& arguments);

    ExerciserLog& m_log;
    MacroStop& m_stop;
    MacroVariables m_variables;
};

// The event names waitevent takes; none for an unknown name (names compare exactly).
std::optional<uint16_t> macroEventCode(std::string_view name);

// One run of a macro file, owned by the window: open starts its thread, which tells `onEnd`
// (from the thread) when it has read its last line or failed; stop asks it to end and joins it
// through the window's Waiter.
class MacroRunner {
public:
    MacroRunner(ExerciserLog& log, std::function<void()> onEnd);
    ~MacroRunner();
    MacroRunner(const MacroRunner&) = delete;
    MacroRunner& operator=(const MacroRunner&) = delete;

    // Logs "Could not open file %s." and gives false when the file cannot be read.
    bool open(const std::string& path);
    void stop(const Waiter& wait);
    bool finished() const { return m_finished; }

private:
    void run();
    // The next line with a keyword, its pieces echoed; none at the end of the file.
    std::optional<std::vector<std::string>> readCommand();

    ExerciserLog& m_log;
    std::function<void()> m_onEnd;
    std::ifstream m_file;
    std::unique_ptr<MacroReader> m_reader;
    MacroStop m_stop;
    MacroInterpreter m_interpreter;
    int m_line = 0;
    std::atomic<bool> m_finished{false};
    std::jthread m_thread;
};

} // namespace sondrel
