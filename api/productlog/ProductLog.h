#pragma once

// The product log "\log\qlpclog.dat" under the install root: the file that the native API and
// the board loader both append to. Each entry is a line end, the local month, day and time, a
// blank and the writer's text. A file that holds the size limit or more is emptied first and
// restarted with the limit line.
//
// Writers in several processes (applications using the native API, the loader) share the file:
// every append holds an exclusive lock on it around the size check, the roll and the write, so
// no writer loses another's line, and a line is written whole in one append.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace api::productlog {

constexpr uint64_t kSizeLimit = 500000;
constexpr std::string_view kLogFile = "log/qlpclog.dat";
constexpr std::string_view kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr std::string_view kInstallRootValue = "QLPCPATH";
constexpr std::string_view kInstallRootVariable = "QLPCPATH";
constexpr std::string_view kDefaultInstallRoot = "/opt/qlpc";

// The install root as it is now: the configuration key's "QLPCPATH" text, else the variable
// QLPCPATH, else the default root. Read at every call, never kept.
QLPC_EXPORT std::string installRoot();

// The log file under an install root.
QLPC_EXPORT std::string logFilePath(std::string_view root);

struct Timestamp {
    int month = 1; // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

QLPC_EXPORT Timestamp localTimestamp();

// "\n%02d/%02d %02d:%02d:%02d " and the limit line, as the file carries them.
QLPC_EXPORT std::string entryPrefix(const Timestamp& now);
QLPC_EXPORT std::string limitLine(const Timestamp& now, uint64_t sizeLimit);

class QLPC_EXPORT LogFile {
public:
    explicit LogFile(std::string path, uint64_t sizeLimit = kSizeLimit);

    const std::string& path() const { return m_path; }

    // Appends one entry stamped with the local time; the error of the failed call when the file
    // cannot be opened or written (the caller skips the file then).
    platform::base::Status append(std::string_view text) const;
    platform::base::Status append(std::string_view text, const Timestamp& now) const;

private:
    std::string m_path;
    uint64_t m_sizeLimit;
};

} // namespace api::productlog
