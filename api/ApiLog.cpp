/*
 * Formats log lines, sends them to the debug output and, when file tracing is on or the line
 * reports an error, to the product log file. An error that comes again is counted in a run instead
 * of being written, and a summary follows when the run falls quiet, a call succeeds on one of its
 * channels, its place is needed or the process ends. A helper thread writes summaries when no
 * further call arrives to do so. m_lock guards the runs, the root and the order in which texts are
 * queued; log and the helper thread write the file after letting go of it.
 */
#include "api/ApiLog.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

#include "api/Texts.h"
#include "api/productlog/ProductLog.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/registry/Key.h"

namespace api {

namespace {

constexpr uint16_t kEntryCode = 0;
// Codes 0 and 101 mark routine lines; the rest of the file treats any other code as an error.
constexpr uint16_t kSuccessCode = 101;
constexpr size_t kDwordSize = 4;

// A value that is absent, cannot be read or has the wrong form comes back as no value, which
// traceSettingsFrom turns into its default.
std::optional<uint32_t> readDwordSetting(const platform::registry::Key& key, std::string_view name)
{
    auto info = key.valueInfo(name);
    if (!info.ok())
        return std::nullopt;
    auto bytes = key.readBinary(name);
    if (!bytes.ok())
        return std::nullopt;
    return dwordSetting(info->type, *bytes);
}

} // namespace

std::optional<uint32_t> dwordSetting(platform::registry::ValueType type, std::span<const uint8_t> bytes)
{
    if (type != platform::registry::ValueType::Dword || bytes.size() != kDwordSize)
        return std::nullopt;
    platform::base::ByteReader reader(bytes);
    return reader.u32();
}

TraceSettings traceSettingsFrom(std::optional<uint32_t> level, std::optional<uint32_t> toFile)
{
    TraceSettings settings;
    // A missing level counts as 0 and one above the maximum is lowered to it. For the file switch
    // below, any number but 0 means on.
    settings.level = std::min(level.value_or(0), kMaxTraceLevel);
    settings.toFile = toFile.value_or(0) != 0;
    return settings;
}

std::string logLine(LogLevel level, uint32_t number, uint16_t code, std::string_view message)
{
    using platform::base::formatText;
    // An entry line has no result yet, so it ends with the message and carries no mnemonic.
    const bool withMnemonic = code != kEntryCode;
    const std::string mnemonic = withMnemonic ? mnemonicFor(code) : std::string();
    switch (level) {
    case LogLevel::System:
        return withMnemonic ? formatText("sys    %s %s", message, mnemonic) : formatText("sys    %s", message);
    // Numbers are padded to three digits: board 3 gives "brd003", and channel 7 below gives
    // "chn007".
    case LogLevel::Board:
        return withMnemonic ? formatText("brd%03d %s %s", number, message, mnemonic)
                            : formatText("brd%03d %s", number, message);
    case LogLevel::Channel:
        break;
    }
    return withMnemonic ? formatText("chn%03d %s %s", number, message, mnemonic)
                        : formatText("chn%03d %s", number, message);
}

ApiLog& ApiLog::instance()
{
    static ApiLog log;
    return log;
}

// The log file gets its path from refreshRoot, which log calls before it queues a line.
ApiLog::ApiLog() : m_file(std::make_unique<productlog::LogFile>(std::string())) {}

ApiLog::~ApiLog()
{
    // A run of repeats still counted goes to the file as the process ends.
    try {
        // The thread is moved out under the lock but joined outside it, since writeSummaries needs
        // m_lock to see m_stopping and leave; joining with the lock held would wait for ever.
        std::unique_ptr<std::thread> writer;
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
            if (m_summaryWriterPid == ::getpid())
                writer = std::move(m_summaryWriter);
            else
                (void)m_summaryWriter.release(); // a forked child's copy names no thread of its own
        }
        if (writer) {
            // Wakes the writer, which may be waiting without a time limit.
            m_summaryDue->set();
            writer->join();
        }
        {
            std::lock_guard lock(m_lock);
            std::vector<std::string> pending;
            // Taking index 0 each time gives the summaries in the order the runs began; runs that
            // had no repeat add no text.
            while (!m_runs.empty())
                endRun(0, pending);
            for (const std::string& text : pending)
                m_file->queue(text);
        }
        (void)m_file->write();
    } catch (...) {
    }
}

// Expects the numbers ascending and without duplicates, as fileTexts keeps them. The count leaves
// out the first occurrence, which was written in full: five equal errors give the line and then
// "repeated 4 times". With a single number no list is added, as the line already names it.
std::string ApiLog::repeatedLine(std::string_view line, uint32_t repeats, LogLevel level,
                                 const std::vector<uint32_t>& numbers)
{
    std::string text = platform::base::formatText("%s repeated %u times", line, repeats);
    if (numbers.size() < 2)
        return text;
    // "on channels 1-16, 20": the numbers as ranges, or only how many when that runs long.
    constexpr size_t kLongestList = 60;
    std::string list;
    for (size_t i = 0; i < numbers.size();) {
        size_t last = i;
        // Finds the end of a stretch of consecutive numbers. For 1, 2, 3, 5, 6 the list becomes
        // "1-3, 5, 6": two neighbours are written out and a dash is used from three on.
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        if (!list.empty())
            list += ", ";
        list += std::to_string(numbers[i]);
        if (last > i)
            list += (last == i + 1 ? ", " : "-") + std::to_string(numbers[last]);
        i = last + 1;
    }
    const char* what = level == LogLevel::Board ? "boards" : "channels";
    if (list.size() > kLongestList)
        return text + platform::base::formatText(" on %u %s", static_cast<uint32_t>(numbers.size()), what);
    return text + " on " + what + " " + list;
}

void ApiLog::readSettings()
{
    std::optional<uint32_t> level;
    std::optional<uint32_t> toFile;
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, productlog::kConfigurationKey);
    // If the key cannot be opened both settings stay empty, which gives level 0 and no file
    // tracing.
    if (key.ok()) {
        level = readDwordSetting(*key, kTraceLevelValue);
        toFile = readDwordSetting(*key, kTraceToFileValue);
    }
    const TraceSettings settings = traceSettingsFrom(level, toFile);
    m_level.store(settings.level);
    m_toFile.store(settings.toFile);
    std::lock_guard lock(m_lock);
    refreshRoot(static_cast<uint64_t>(platform::base::steadyMs()), true);
}

// Both callers hold m_lock, which this needs because it changes the root, the file's path and the
// runs.
void ApiLog::refreshRoot(uint64_t nowMs, bool force)
{
    // The roots this process was pointed at: another system root is another configuration key.
    std::string roots;
    for (const char* name : {"QLPC_SYSROOT", "QLPCPATH"}) {
        const char* value = std::getenv(name);
        roots += value ? value : "";
        // The separator keeps the two values apart; without it "a" with "bc" would look the same
        // as "ab" with "c".
        roots += '\n';
    }
    // Looking up the root is skipped while the variables are unchanged and the last look is
    // recent, as log comes through here for each line meant for the file.
    if (!force && m_haveRoot && roots == m_roots && nowMs - m_rootReadMs < kRootRefreshMs)
        return;
    m_roots = roots;
    const std::string root = productlog::installRoot();
    // Noted even if the root turns out the same, so that the next look waits a full interval
    // again.
    m_rootReadMs = nowMs;
    if (m_haveRoot && root == m_root)
        return;
    m_root = root;
    m_haveRoot = true;
    m_file->setPath(productlog::logFilePath(root));
    // Another file: runs of repeats do not carry over into it.
    m_runs.clear();
}

void ApiLog::storeSettings(TraceSettings settings)
{
    settings.level = std::min(settings.level, kMaxTraceLevel);
    // The new values take effect in this process before the registry is tried, so a failure there
    // does not undo them.
    m_level.store(settings.level);
    m_toFile.store(settings.toFile);
    // A store this process may not write keeps the settings for this process only.
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, productlog::kConfigurationKey,
                                             platform::registry::Access::All);
    if (!key.ok())
        return;
    (void)key->setDword(kTraceLevelValue, settings.level);
    (void)key->setDword(kTraceToFileValue, settings.toFile ? 1u : 0u);
}

TraceSettings ApiLog::settings() const { return TraceSettings{m_level.load(), m_toFile.load()}; }

// Errors pass at any trace level. With level 1, an entry line whose LogLevel has the value 2 is
// dropped, while an error line of that same level is kept.
bool ApiLog::dropped(LogLevel level, uint16_t code) const
{
    const bool routine = code == kEntryCode || code == kSuccessCode;
    return routine && static_cast<uint32_t>(level) > m_level.load();
}

// The text is made before the erase because `run` refers into m_runs. Later runs move down by one,
// so a loop that ends a run must look at the same index again.
void ApiLog::endRun(size_t index, std::vector<std::string>& texts)
{
    const Run& run = m_runs[index];
    if (run.repeats > 0)
        texts.push_back(repeatedLine(run.line, run.repeats, run.level, run.numbers));
    m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(index));
}

// Ends the runs that are due and returns the time at which the next counting run falls due, or 0
// if none is counting. Each repeat moves lastMs, so a run lasts as long as its line keeps coming.
uint64_t ApiLog::endQuietRuns(uint64_t nowMs, std::vector<std::string>& texts)
{
    uint64_t next = 0;
    // Runs whose line stopped coming end, their summaries in the order the runs began.
    for (size_t i = 0; i < m_runs.size();) {
        const uint64_t due = m_runs[i].lastMs + kRepeatSummaryMs;
        if (nowMs >= due) {
            endRun(i, texts);
            continue;
        }
        // A run without repeats has no summary to write, so it is no reason to wake the writer; it
        // is removed whenever this is next called after its time.
        if (m_runs[i].repeats > 0 && (next == 0 || due < next))
            next = due;
        ++i;
    }
    return next;
}

// Decides what goes to the file for one line, with m_lock held by the caller: summaries of ended
// runs first, then the line unless it is a repeat. Quiet runs are ended before the search, so a
// late repeat starts a new run. The same error on channels 1 to 5 gives the first line at once and
// later a summary of 4 repeats on channels 1-5.
std::vector<std::string> ApiLog::fileTexts(const std::string& line, const std::string& key, uint16_t code,
                                           LogLevel level, uint32_t number, uint64_t nowMs)
{
    const bool error = code != kEntryCode && code != kSuccessCode;
    const bool success = code == kSuccessCode;
    std::vector<std::string> texts;
    (void)endQuietRuns(nowMs, texts);
    for (Run& run : m_runs) {
        // The key holds no channel number, so equal errors on different channels fall into one
        // run.
        if (error && run.key == key) {
            if (run.repeats++ == 0)
                startSummaryWriterLocked();
            run.lastMs = nowMs;
            // Keeps the numbers sorted and free of duplicates, as the binary search below and the
            // ranges in repeatedLine need.
            const auto at = std::lower_bound(run.numbers.begin(), run.numbers.end(), number);
            if (at == run.numbers.end() || *at != number)
                run.numbers.insert(at, number);
            return texts;
        }
    }
    // A call that succeeded on one of a run's channels ends the run (an entry line does not:
    // it comes before every repeat).
    for (size_t i = 0; success && i < m_runs.size();) {
        const Run& run = m_runs[i];
        if (run.level == level && std::binary_search(run.numbers.begin(), run.numbers.end(), number))
            endRun(i, texts);
        else
            ++i;
    }
    if (error) {
        // The table is full, so the run that began first gives up its place and its summary
        // precedes the new line.
        if (m_runs.size() == kMaxRuns)
            endRun(0, texts);
        m_runs.push_back(Run{line, key, level, {number}, 0, nowMs});
    }
    texts.push_back(line);
    return texts;
}

// Called with m_lock held, at the first repeat of a run, so no thread exists until there is
// something to sum up.
void ApiLog::startSummaryWriterLocked()
{
    // The destructor has already taken the thread it will join; one started now would be left
    // over.
    if (m_stopping)
        return;
    if (m_summaryWriter && m_summaryWriterPid == ::getpid()) {
        // It may be waiting without a time-out (no run was counting), or on a clock since replaced.
        m_summaryDue->set();
        return;
    }
    // A forked child inherits the parent's thread object but not its thread.
    (void)m_summaryWriter.release();
    if (!m_summaryDue) {
        // With automatic reset a signal given before the writer starts to wait is kept, and one
        // wait uses it up.
        auto event = platform::base::Event::create(platform::base::ResetMode::Auto, false);
        // Without the event there is no writer; summaries then come out with later calls of log or
        // in the destructor.
        if (!event.ok())
            return;
        m_summaryDue = *event;
    }
    m_summaryWriterPid = ::getpid();
    m_summaryWriter = std::make_unique<std::thread>([this] { writeSummaries(); });
}

// Holds m_lock while it looks at the runs and gives it up to write or to wait, so calls of log are
// not held up meanwhile.
void ApiLog::writeSummaries()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        std::vector<std::string> texts;
        const uint64_t nowMs = static_cast<uint64_t>(platform::base::steadyMs());
        const uint64_t next = endQuietRuns(nowMs, texts);
        if (!texts.empty()) {
            for (const std::string& text : texts)
                m_file->queue(text);
            lock.unlock();
            (void)m_file->write();
            lock.lock();
            // Time has passed and runs may have changed without the lock, so everything is looked
            // at again before waiting.
            continue;
        }
        // Runs still present are due after nowMs, so the difference is above zero: due at 5000
        // with the clock at 4200 waits 800 ms. 0 means no run is counting, and the wait lasts
        // until a signal.
        const uint32_t timeout = next == 0 ? platform::base::kInfinite : static_cast<uint32_t>(next - nowMs);
        // The copy keeps the event alive during the wait, which takes place without the lock.
        const std::shared_ptr<platform::base::Event> due = m_summaryDue;
        lock.unlock();
        (void)platform::base::waitOne(due, timeout);
        lock.lock();
    }
}

void ApiLog::log(LogLevel level, uint16_t code, uint32_t number, std::string_view message)
{
    // Comes before any formatting, so a line that is filtered out costs little.
    if (dropped(level, code))
        return;
    const std::string line = logLine(level, number, code, message);
    const bool error = code != kEntryCode && code != kSuccessCode;
    // Errors go to the file even when file tracing is off.
    const bool toFile = m_toFile.load() || error;

    platform::debugout::write("\n");
    platform::debugout::write(line);
    if (!toFile)
        return;
    {
        std::lock_guard lock(m_lock);
        const uint64_t nowMs = static_cast<uint64_t>(platform::base::steadyMs());
        // Has to precede fileTexts: a changed root empties the runs and redirects the file, and
        // this line must be judged and queued under the new one.
        refreshRoot(nowMs, false);
        // Queued in the order decided here, so a summary and the line after it keep their order
        // whichever thread writes them.
        // Only an error line is counted in runs, by its text without the channel number.
        const std::string key = error ? logLine(level, 0, code, message) : std::string();
        for (const std::string& text : fileTexts(line, key, code, level, number, nowMs))
            m_file->queue(text);
    }
    // A file that cannot be written is skipped; the line still went to the debug output.
    (void)m_file->write();
}

} // namespace api
