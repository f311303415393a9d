#pragma once

// The native API's side of the product log: every call's entry and exit line, to the
// debug-output channel and, when the to-file switch is on or the line carries an error, to the
// product log file. No lock of the process is held while a line is sent or written, so a reader
// that does not keep up or a writer of another process that holds the file's lock slows only the
// line at hand (threads logging at once may interleave their debug-output messages).
//
// A stream of identical error lines (a caller retrying a call that keeps failing, every channel's
// event wait while the driver service is gone) would roll the file several times a second and
// wipe its history. So an error line that repeats one written before is counted instead of
// written, as long as it keeps coming (a second apart at most). Lines that differ only in their
// channel (board) number count in the same run: the waits of 24 channels failing together are
// one line and one count, not 24 of each. The count goes to the file as "<line> repeated N
// times" (with " on channels 1-24" when other channels' lines were counted in) when the run
// ends: a second after its last repeat (a thread of the log's own writes it then, on the
// process's clock), or earlier at the first line logged after that, at a call that succeeded on
// one of the run's channels (boards, the system) and is written, when the log moves to another
// install root, and when the process ends. Runs of up to kMaxRuns lines are followed at once.
// The debug output carries every line.

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/productlog/ProductLog.h"
#include "platform/base/Event.h"
#include "platform/base/Format.h"
#include "platform/registry/Types.h"

namespace api {

enum class LogLevel : uint32_t {
    System = 1,
    Board = 2,
    Channel = 3,
};

constexpr uint32_t kMaxTraceLevel = 7;
constexpr std::string_view kTraceLevelValue = "TraceLevelDefault";
constexpr std::string_view kTraceToFileValue = "TraceToFile";

// A DWORD setting as the configuration store gives it: the type and bytes of the value; nullopt
// (the setting is missing) unless it is a DWORD of four bytes.
std::optional<uint32_t> dwordSetting(platform::registry::ValueType type, std::span<const uint8_t> bytes);

struct TraceSettings {
    uint32_t level = 0; // 0 to 7: entry and exit lines of levels up to this one are kept
    bool toFile = false;
};

// The settings from the two values (either may be missing).
TraceSettings traceSettingsFrom(std::optional<uint32_t> level, std::optional<uint32_t> toFile);

// "sys    %s", "brd%03d %s" or "chn%03d %s", and the code's mnemonic after a blank when the
// code is not 0.
std::string logLine(LogLevel level, uint32_t number, uint16_t code, std::string_view message);

class ApiLog {
public:
    static ApiLog& instance();

    // Reads "TraceLevelDefault" and "TraceToFile" (system start). The install root is looked up
    // whenever a line goes to the file, so a line logged before the first start, or after the
    // configuration changed, lands under the root that holds now.
    void readSettings();
    // Sets both in the library and writes them back to the configuration key.
    void storeSettings(TraceSettings settings);
    TraceSettings settings() const;

    // Code 0 marks an entry line, any other code is the call's result.
    void log(LogLevel level, uint16_t code, uint32_t number, std::string_view message);

    template<typename... Ts>
    void logf(LogLevel level, uint16_t code, uint32_t number, std::string_view format, const Ts&... args)
    {
        if (dropped(level, code))
            return;
        log(level, code, number, platform::base::formatText(format, args...));
    }

    bool dropped(LogLevel level, uint16_t code) const;

    // The file's text for a run of repeats: the line and how many more times it came, and the
    // numbers of the channels (boards) whose lines it counted when they are more than the first
    // line's (in order, each once; kept short).
    static std::string repeatedLine(std::string_view line, uint32_t repeats, LogLevel level = LogLevel::Channel,
                                    const std::vector<uint32_t>& numbers = {});

private:
    ApiLog();
    ~ApiLog();

    // The install root is looked up again after this long (and at every system start); a
    // changed root moves the file from the next line on.
    static constexpr uint64_t kRootRefreshMs = 1000;
    static constexpr uint64_t kRepeatSummaryMs = 1000;

    static constexpr size_t kMaxRuns = 64;

    struct Run {
        std::string line; // the line written, with the first channel's number
        std::string key;  // the line without its number: what the repeats match
        LogLevel level;
        std::vector<uint32_t> numbers; // every channel (board) counted in, in order
        uint32_t repeats = 0;
        uint64_t lastMs = 0;
    };

    // The texts to append for `line`, in order (the summaries of runs that ended, then the line
    // unless it repeats a run's).
    std::vector<std::string> fileTexts(const std::string& line, const std::string& key, uint16_t code, LogLevel level,
                                       uint32_t number, uint64_t nowMs);
    void endRun(size_t index, std::vector<std::string>& texts);
    // Ends the runs whose repeats stopped a second ago; gives the time the next one is due
    // (0: none is counting).
    uint64_t endQuietRuns(uint64_t nowMs, std::vector<std::string>& texts);
    void refreshRoot(uint64_t nowMs, bool force);
    // The summary writer's thread: started with the first repeat counted in this process.
    void startSummaryWriterLocked();
    void writeSummaries();

    std::mutex m_lock; // the runs and the root; never held across a send or a file write
    std::vector<Run> m_runs;
    std::string m_root;
    std::string m_roots; // QLPC_SYSROOT and QLPCPATH as the root was read under
    uint64_t m_rootReadMs = 0;
    bool m_haveRoot = false;
    std::unique_ptr<productlog::LogFile> m_file;
    std::shared_ptr<platform::base::Event> m_summaryDue; // wakes the summary writer
    std::unique_ptr<std::thread> m_summaryWriter;
    int m_summaryWriterPid = 0; // the process the thread runs in (a forked child has none)
    bool m_stopping = false;
    std::atomic<uint32_t> m_level{0};
    std::atomic<bool> m_toFile{false};
};

} // namespace api
