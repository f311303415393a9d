#pragma once

// The product log "\log\qlpclog.dat" under the install root: the file that the native API and
// the board loader both append to. Each entry is a line end, the local month, day and time, a
// blank and the writer's text. A file that holds the size limit or more is emptied first and
// restarted with the limit line.
//
// Writers in several processes (applications using the native API, the loader) share the file:
// every append holds an exclusive lock around the size check, the roll and the write, so no
// writer loses another's line, and a line is written whole in one append. The lock is a file of
// its own beside the log, "qlpclog.dat.lock", 0660 in the log folder's group: the log is readable
// by every user, and whoever can open a file can lock it, so a lock on the log itself would let
// any user stall every writer. The lock is only tried: while the holder writes (the log grows or
// rolls) for kLockLimitMs at most, and kLockBudgetMs without any write seen.
//
// The log and its lock stay open between lines; they are opened again when the path changes,
// when the name no longer leads to the open file (removed or replaced), and after an error.
// Files are opened without following a symbolic link, and only a regular file is written; a log
// or lock this writer creates gets mode 0664 (0660) whatever the umask, and the folder's group.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// How long a line waits for the lock another writer holds before it is skipped: a writer holds
// it only for one append, so only a stuck or hostile holder runs the budget out without the log
// changing; writers that keep writing (a busy moment of several processes) are waited for up to
// the limit.
constexpr int kLockBudgetMs = 200;
constexpr int kLockLimitMs = 2000;

class QLPC_EXPORT LogFile {
public:
    explicit LogFile(std::string path, uint64_t sizeLimit = kSizeLimit);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    std::string path() const;
    // Another file from the next line on (a changed install root): the open one is closed then.
    void setPath(std::string path);

    // Appends one entry stamped with the local time. Any thread may append; lines that threads
    // append at once are written in one go by whichever of them got there first, so the result
    // is that of the append that wrote them: the error when the file could not be opened or
    // written, or its lock was held past its budget (the lines are skipped then).
    platform::base::Status append(std::string_view text);
    platform::base::Status append(std::string_view text, const Timestamp& now);

    // append() in two halves, for a caller that orders its lines under a lock of its own: the
    // entry is stamped and queued (quick; no file touched), and a later write() writes what is
    // queued (unless another thread is writing already: it takes the queue with its next batch).
    // Lines keep the order in which they were queued.
    void queue(std::string_view text);
    platform::base::Status write();

    // The lock file beside the log (its path + ".lock").
    static std::string lockPathFor(std::string_view logPath);

private:
    struct Entry {
        std::string text; // the stamped entry
        Timestamp now;
    };
    struct Descriptors;

    platform::base::Status writeBatch(const std::vector<Entry>& batch, const std::string& path);

    mutable std::mutex m_lock; // the queue and the path; never held across a file lock or a write
    std::string m_path;
    uint64_t m_sizeLimit;
    std::vector<Entry> m_pending;
    bool m_writing = false;
    std::unique_ptr<Descriptors> m_files; // touched only by the thread that writes
};

} // namespace api::productlog
