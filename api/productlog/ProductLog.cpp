#include "api/productlog/ProductLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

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

// Closes the descriptor, and with it the lock, on every path.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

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

LogFile::LogFile(std::string path, uint64_t sizeLimit) : m_path(std::move(path)), m_sizeLimit(sizeLimit) {}

Status LogFile::append(std::string_view text) const { return append(text, localTimestamp()); }

Status LogFile::append(std::string_view text, const Timestamp& now) const
{
    OpenFile file(::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode));
    if (file.fd() < 0)
        return platform::base::fail(errorFromErrno(errno));
    while (::flock(file.fd(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return platform::base::fail(errorFromErrno(errno));
    }
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0)
        return platform::base::fail(errorFromErrno(errno));

    std::string entry;
    entry.reserve(text.size() + 128);
    // The file is emptied in place rather than deleted: a writer of another process that waits
    // for the lock holds this same file open, and must not append to a file no longer named.
    if (static_cast<uint64_t>(info.st_size) >= m_sizeLimit) {
        if (::ftruncate(file.fd(), 0) != 0)
            return platform::base::fail(errorFromErrno(errno));
        entry += limitLine(now, m_sizeLimit);
    }
    entry += entryPrefix(now);
    entry += text;
    if (!writeAll(file.fd(), entry))
        return platform::base::fail(errorFromErrno(errno));
    return {};
}

} // namespace api::productlog
