#include "api/productlog/ProductLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <time.h>

#include "platform/base/Format.h"
#include "platform/registry/Key.h"

namespace api::productlog {

using platform::base::ErrorCode;
using platform::base::Status;

namespace {

// Readable by every user, writable by the group: the loader (run by the board-load service) and
// the applications of the operators write the same file.
constexpr mode_t kFileMode = 0664;

ErrorCode errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ErrorCode::PathNotFound;
    case EACCES:
    case EPERM:
        return ErrorCode::AccessDenied;
    case ENOSPC:
        return ErrorCode::DiskFull;
    default:
        return ErrorCode::WriteFault;
    }
}

constexpr mode_t kLockMode = 0660;
constexpr mode_t kOthersBits = 0007;
constexpr std::string_view kLockSuffix = ".lock";
constexpr long kFirstRetryNs = 100'000;
constexpr long kLongestRetryNs = 5'000'000;
constexpr long kNsPerMs = 1'000'000;

int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens `path` for writing without following a link or blocking on a FIFO; a file this call
// creates gets `mode` whatever the umask, and the folder's group (a setgid folder gives it
// already; otherwise a member of the group may hand it over).
int openShared(const std::string& path, int access, mode_t mode)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), access | kFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), access | kFlags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            (void)::fchmod(fd, mode);
            struct stat folder{};
            struct stat made{};
            if (::stat(folderOf(path).c_str(), &folder) == 0 && ::fstat(fd, &made) == 0 && made.st_gid != folder.st_gid)
                (void)::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), access | kFlags);
        }
    }
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

} // namespace

struct LogFile::Descriptors {
    ~Descriptors()
    {
        closeLog();
        closeLock();
    }
    void closeLog()
    {
        if (log >= 0)
            ::close(log);
        log = -1;
    }
    void closeLock()
    {
        if (lock >= 0)
            ::close(lock);
        lock = -1;
    }

    std::string path; // the path the descriptors belong to
    int log = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int lock = -1;
};

namespace {

// The lock file when it is one only the log's writers can open: a regular file without access
// for others, in the log folder's group (or this writer's own). -1 otherwise; the log is then
// written without the lock rather than not at all.
int openLock(const std::string& path)
{
    const int fd = openShared(path, O_RDWR, kLockMode);
    if (fd < 0)
        return -1;
    struct stat info{};
    struct stat folder{};
    const bool sound = ::fstat(fd, &info) == 0 && (info.st_mode & kOthersBits) == 0 && info.st_nlink == 1
                       && (info.st_uid == ::geteuid()
                           || (::stat(folderOf(path).c_str(), &folder) == 0 && info.st_gid == folder.st_gid));
    if (!sound) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What changes while another writer writes: the log's size and time of change.
int64_t logStamp(int logFd)
{
    struct stat info{};
    if (logFd < 0 || ::fstat(logFd, &info) != 0)
        return 0;
    return static_cast<int64_t>(info.st_size) ^ (static_cast<int64_t>(info.st_mtim.tv_nsec) << 20)
           ^ static_cast<int64_t>(info.st_mtim.tv_sec);
}

// Tries the lock until the budget runs out; false when another holder kept it. The budget
// starts again whenever the log changed (its holders are writing), up to the limit.
bool tryLock(int fd, int logFd)
{
    // Uncontended, the lock is had at the first try: the clock and the log's stamp are read
    // only once it was not.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    const int64_t start = monotonicNs();
    const int64_t limit = start + static_cast<int64_t>(kLockLimitMs) * kNsPerMs;
    int64_t deadline = start + static_cast<int64_t>(kLockBudgetMs) * kNsPerMs;
    int64_t stamp = logStamp(logFd);
    long pause = kFirstRetryNs;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const int64_t now = monotonicNs();
        if (const int64_t seen = logStamp(logFd); seen != stamp) {
            stamp = seen;
            deadline = std::min(limit, now + static_cast<int64_t>(kLockBudgetMs) * kNsPerMs);
        }
        const int64_t left = deadline - now;
        if (left <= 0)
            return false;
        const timespec wait{0, std::min<long>(pause, static_cast<long>(left))};
        ::nanosleep(&wait, nullptr);
        pause = std::min(pause * 2, kLongestRetryNs);
    }
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

std::string installRoot()
{
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kConfigurationKey);
    if (key.ok()) {
        auto value = key->readString(kInstallRootValue);
        if (value.ok() && !value->empty())
            return *value;
    }
    if (const char* variable = std::getenv(std::string(kInstallRootVariable).c_str()); variable && *variable)
        return variable;
    return std::string(kDefaultInstallRoot);
}

std::string logFilePath(std::string_view root)
{
    std::string path(root);
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    path += '/';
    path += kLogFile;
    return path;
}

Timestamp localTimestamp()
{
    const time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Timestamp{local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string entryPrefix(const Timestamp& now)
{
    return platform::base::formatText("\n%02d/%02d %02d:%02d:%02d ", now.month, now.day, now.hour, now.minute,
                                      now.second);
}

std::string limitLine(const Timestamp& now, uint64_t sizeLimit)
{
    return platform::base::formatText("\n*** %02d/%02d %02d:%02d:%02d PREVIOUS LOG FILE LIMIT EXCEEDED (%ld BYTES)",
                                      now.month, now.day, now.hour, now.minute, now.second, sizeLimit);
}

LogFile::LogFile(std::string path, uint64_t sizeLimit)
    : m_path(std::move(path)), m_sizeLimit(sizeLimit), m_files(std::make_unique<Descriptors>())
{
}

LogFile::~LogFile() = default;

std::string LogFile::path() const
{
    std::lock_guard guard(m_lock);
    return m_path;
}

void LogFile::setPath(std::string path)
{
    std::lock_guard guard(m_lock);
    m_path = std::move(path);
}

std::string LogFile::lockPathFor(std::string_view logPath) { return std::string(logPath) + std::string(kLockSuffix); }

Status LogFile::append(std::string_view text) { return append(text, localTimestamp()); }

Status LogFile::append(std::string_view text, const Timestamp& now)
{
    Entry entry{entryPrefix(now), now};
    entry.text += text;
    {
        std::lock_guard guard(m_lock);
        m_pending.push_back(std::move(entry));
    }
    return write();
}

void LogFile::queue(std::string_view text)
{
    const Timestamp now = localTimestamp();
    Entry entry{entryPrefix(now), now};
    entry.text += text;
    std::lock_guard guard(m_lock);
    m_pending.push_back(std::move(entry));
}

Status LogFile::write()
{
    std::unique_lock guard(m_lock);
    // Another thread is writing: it takes the queued lines with its next batch.
    if (m_writing || m_pending.empty())
        return {};
    m_writing = true;
    Status result;
    while (!m_pending.empty()) {
        std::vector<Entry> batch;
        batch.swap(m_pending);
        const std::string path = m_path;
        guard.unlock();
        result = writeBatch(batch, path);
        guard.lock();
    }
    m_writing = false;
    return result;
}

Status LogFile::writeBatch(const std::vector<Entry>& batch, const std::string& path)
{
    Descriptors& files = *m_files;
    if (files.path != path) {
        files.closeLog();
        files.closeLock();
        files.path = path;
    }
    if (files.lock < 0)
        files.lock = openLock(lockPathFor(path));
    if (files.lock >= 0 && !tryLock(files.lock, files.log))
        return platform::base::fail(ErrorCode::SharingViolation);
    struct Unlock {
        int fd;
        ~Unlock()
        {
            if (fd >= 0)
                ::flock(fd, LOCK_UN);
        }
    } unlock{files.lock};

    // The name may lead elsewhere now (the log was removed or replaced): follow the name. While
    // it still leads to the open file, what it tells is that file's (its size too).
    struct stat info{};
    if (files.log >= 0
        && (::lstat(path.c_str(), &info) != 0 || info.st_dev != files.device || info.st_ino != files.inode))
        files.closeLog();
    if (files.log < 0) {
        files.log = openShared(path, O_WRONLY | O_APPEND, kFileMode);
        if (files.log < 0)
            return platform::base::fail(errorFromErrno(errno));
        if (::fstat(files.log, &info) != 0) {
            const int error = errno;
            files.closeLog();
            return platform::base::fail(errorFromErrno(error));
        }
        files.device = info.st_dev;
        files.inode = info.st_ino;
    }

    // The file is emptied in place rather than deleted: a writer of another process holds this
    // same file open, and must not append to a file no longer named.
    uint64_t size = static_cast<uint64_t>(info.st_size);
    std::string bytes;
    const auto flush = [&] {
        if (!writeAll(files.log, bytes)) {
            const int error = errno;
            files.closeLog();
            return Status(platform::base::fail(errorFromErrno(error)));
        }
        bytes.clear();
        return Status();
    };
    for (const Entry& entry : batch) {
        if (size >= m_sizeLimit) {
            if (Status written = flush(); !written)
                return written;
            if (::ftruncate(files.log, 0) != 0) {
                const int error = errno;
                files.closeLog();
                return platform::base::fail(errorFromErrno(error));
            }
            const std::string limit = limitLine(entry.now, m_sizeLimit);
            bytes += limit;
            size = limit.size();
        }
        bytes += entry.text;
        size += entry.text.size();
    }
    return flush();
}

} // namespace api::productlog
