#pragma once

// The native API's side of the product log: every call's entry and exit line, to the
// debug-output channel and, when the to-file switch is on or the line carries an error, to the
// product log file. Lines of all threads go through one mutex that lives as long as the process,
// so a line's debug-output message and its file entry keep their order.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

private:
    ApiLog() = default;

    std::mutex m_lock;
    std::atomic<uint32_t> m_level{0};
    std::atomic<bool> m_toFile{false};
};

} // namespace api
