#include "api/ApiLog.h"

#include <algorithm>
#include <cstdlib>

#include "api/Texts.h"
#include "api/productlog/ProductLog.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Clock.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/registry/Key.h"

namespace api {

namespace {

constexpr uint16_t kEntryCode = 0;
constexpr uint16_t kSuccessCode = 101;
constexpr size_t kDwordSize = 4;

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
    settings.level = std::min(level.value_or(0), kMaxTraceLevel);
    settings.toFile = toFile.value_or(0) != 0;
    return settings;
}

std::string logLine(LogLevel level, uint32_t number, uint16_t code, std::string_view message)
{
    using platform::base::formatText;
    const bool withMnemonic = code != kEntryCode;
    const std::string mnemonic = withMnemonic ? mnemonicFor(code) : std::string();
    switch (level) {
    case LogLevel::System:
        return withMnemonic ? formatText("sys    %s %s", message, mnemonic) : formatText("sys    %s", message);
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

ApiLog::ApiLog() : m_file(std::make_unique<productlog::LogFile>(std::string())) {}

ApiLog::~ApiLog()
{
    // A run of repeats still counted goes to the file as the process ends.
    try {
        std::vector<std::string> pending;
        {
            std::lock_guard lock(m_lock);
            while (!m_runs.empty())
                endRun(0, pending);
        }
        for (const std::string& text : pending)
            (void)m_file->append(text);
    } catch (...) {
    }
}

std::string ApiLog::repeatedLine(std::string_view line, uint32_t repeats)
{
    return platform::base::formatText("%s repeated %u times", line, repeats);
}

void ApiLog::readSettings()
{
    std::optional<uint32_t> level;
    std::optional<uint32_t> toFile;
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, productlog::kConfigurationKey);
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

void ApiLog::refreshRoot(uint64_t nowMs, bool force)
{
    // The roots this process was pointed at: another system root is another configuration key.
    std::string roots;
    for (const char* name : {"QLPC_SYSROOT", "QLPCPATH"}) {
        const char* value = std::getenv(name);
        roots += value ? value : "";
        roots += '\n';
    }
    if (!force && m_haveRoot && roots == m_roots && nowMs - m_rootReadMs < kRootRefreshMs)
        return;
    m_roots = roots;
    const std::string root = productlog::installRoot();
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

bool ApiLog::dropped(LogLevel level, uint16_t code) const
{
    const bool routine = code == kEntryCode || code == kSuccessCode;
    return routine && static_cast<uint32_t>(level) > m_level.load();
}

void ApiLog::endRun(size_t index, std::vector<std::string>& texts)
{
    if (m_runs[index].repeats > 0)
        texts.push_back(repeatedLine(m_runs[index].line, m_runs[index].repeats));
    m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<std::string> ApiLog::fileTexts(const std::string& line, uint16_t code, LogLevel level, uint32_t number,
                                           uint64_t nowMs)
{
    const bool error = code != kEntryCode && code != kSuccessCode;
    const bool success = code == kSuccessCode;
    std::vector<std::string> texts;
    // Runs whose line stopped coming end, their summaries in the order the runs began.
    for (size_t i = 0; i < m_runs.size();) {
        if (nowMs - m_runs[i].lastMs >= kRepeatSummaryMs)
            endRun(i, texts);
        else
            ++i;
    }
    for (Run& run : m_runs) {
        if (error && run.line == line) {
            ++run.repeats;
            run.lastMs = nowMs;
            return texts;
        }
    }
    // A call of the channel that succeeded ends the channel's runs (an entry line does not:
    // it comes before every repeat).
    for (size_t i = 0; success && i < m_runs.size();) {
        if (m_runs[i].level == level && m_runs[i].number == number)
            endRun(i, texts);
        else
            ++i;
    }
    if (error) {
        if (m_runs.size() == kMaxRuns)
            endRun(0, texts);
        m_runs.push_back(Run{line, level, number, 0, nowMs});
    }
    texts.push_back(line);
    return texts;
}

void ApiLog::log(LogLevel level, uint16_t code, uint32_t number, std::string_view message)
{
    if (dropped(level, code))
        return;
    const std::string line = logLine(level, number, code, message);
    const bool error = code != kEntryCode && code != kSuccessCode;
    const bool toFile = m_toFile.load() || error;

    platform::debugout::write("\n");
    platform::debugout::write(line);
    if (!toFile)
        return;
    std::vector<std::string> texts;
    {
        std::lock_guard lock(m_lock);
        const uint64_t nowMs = static_cast<uint64_t>(platform::base::steadyMs());
        refreshRoot(nowMs, false);
        texts = fileTexts(line, code, level, number, nowMs);
    }
    // A file that cannot be written is skipped; the line still went to the debug output.
    for (const std::string& text : texts)
        (void)m_file->append(text);
}

} // namespace api
