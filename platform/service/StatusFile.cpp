#include "platform/service/StatusFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/registry/Path.h"

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kServicesSubfolder = "/services";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kStatusFileMode = 0644;
// The life lock sits far beyond any record, so that it never overlaps the record's lock.
constexpr off_t kLifeLockOffset = off_t(1) << 30;
constexpr off_t kRecordLockLength = kLifeLockOffset;

// FNV-1a over the folded name.
uint64_t nameHash(std::string_view name)
{
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t hash = kOffsetBasis;
    for (char c : registry::foldName(name)) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kPrime;
    }
    return hash;
}

ErrorCode makeFolders(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? ErrorCode::Success : ErrorCode::PathNotFound;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (ErrorCode parent = makeFolders(path.substr(0, slash)); parent != ErrorCode::Success)
            return parent;
    }
    if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return base::errorFromErrno(errno);
    return ErrorCode::Success;
}

struct flock lockRange(short type, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

} // namespace

std::string servicesFolder()
{
    const char* root = std::getenv("QLPC_RUNDIR");
    return std::string(root && *root ? root : kDefaultRunDir) + kServicesSubfolder;
}

std::string statusPath(std::string_view name)
{
    return servicesFolder() + "/" + registry::foldName(name) + ".status";
}

std::string controlSocketPath(std::string_view name)
{
    return fmt::format("{}/{:016x}.ctl", servicesFolder(), nameHash(name));
}

std::string logPath(std::string_view name)
{
    return servicesFolder() + "/" + registry::foldName(name) + ".log";
}

StatusFile::~StatusFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

StatusFile::StatusFile(StatusFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

StatusFile& StatusFile::operator=(StatusFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

base::Result<StatusFile> StatusFile::open(std::string_view name, bool create)
{
    const std::string path = statusPath(name);
    if (create) {
        if (ErrorCode made = makeFolders(servicesFolder()); made != ErrorCode::Success)
            return base::fail(made == ErrorCode::PathNotFound ? ErrorCode::PathNotFound : made);
    }
    const int flags = create ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, kStatusFileMode);
    if (fd < 0 && !create && errno == EACCES)
        return base::fail(ErrorCode::AccessDenied);
    if (fd < 0)
        return base::fail(errno == ENOENT ? ErrorCode::FileNotFound : base::errorFromErrno(errno));
    return StatusFile(fd);
}

StatusFile StatusFile::adopt(int fd) { return StatusFile(fd); }

base::Result<bool> StatusFile::heldElsewhere() const
{
    struct flock probe = lockRange(F_WRLCK, kLifeLockOffset, 1);
    if (fcntl(m_fd, F_OFD_GETLK, &probe) != 0)
        return base::fail(base::errorFromErrno(errno));
    return probe.l_type != F_UNLCK;
}

base::Status StatusFile::takeLife() const
{
    struct flock life = lockRange(F_WRLCK, kLifeLockOffset, 1);
    if (fcntl(m_fd, F_OFD_SETLK, &life) != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return base::fail(ErrorCode::ServiceAlreadyRunning);
        return base::fail(base::errorFromErrno(errno));
    }
    return {};
}

base::Status StatusFile::lockRecord(bool exclusive) const
{
    struct flock range = lockRange(exclusive ? F_WRLCK : F_RDLCK, 0, kRecordLockLength);
    while (fcntl(m_fd, F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR)
            return base::fail(base::errorFromErrno(errno));
    }
    return {};
}

void StatusFile::unlockRecord() const
{
    struct flock range = lockRange(F_UNLCK, 0, kRecordLockLength);
    fcntl(m_fd, F_OFD_SETLK, &range);
}

base::Result<StatusRecord> StatusFile::readUnlocked() const
{
    struct stat info {};
    if (fstat(m_fd, &info) != 0)
        return base::fail(base::errorFromErrno(errno));
    if (info.st_size <= 0)
        return base::fail(ErrorCode::NoData);
    if (static_cast<uint64_t>(info.st_size) > kMaxStatusFileBytes)
        return base::fail(ErrorCode::InvalidData);
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return base::fail(base::errorFromErrno(errno));
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return decodeStatusRecord(bytes);
}

base::Status StatusFile::writeUnlocked(const StatusRecord& record) const
{
    const std::vector<uint8_t> bytes = encodeStatusRecord(record);
    if (bytes.size() > kMaxStatusFileBytes)
        return base::fail(ErrorCode::InvalidParameter);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return base::fail(errno == EBADF ? ErrorCode::AccessDenied : base::errorFromErrno(errno));
        done += static_cast<size_t>(put);
    }
    if (ftruncate(m_fd, static_cast<off_t>(bytes.size())) != 0)
        return base::fail(base::errorFromErrno(errno));
    return {};
}

base::Result<StatusRecord> StatusFile::read() const
{
    if (base::Status locked = lockRecord(false); !locked)
        return base::fail(locked.error());
    auto record = readUnlocked();
    unlockRecord();
    return record;
}

base::Status StatusFile::write(const StatusRecord& record) const
{
    if (base::Status locked = lockRecord(true); !locked)
        return locked;
    base::Status result = writeUnlocked(record);
    unlockRecord();
    return result;
}

base::Result<Observation> observe(std::string_view name, uint32_t serviceType)
{
    Observation seen;
    seen.shown.status.serviceType = serviceType;
    auto file = StatusFile::open(name, false);
    if (!file) {
        // Never started here: stopped.
        if (file.error() == ErrorCode::FileNotFound)
            return seen;
        return base::fail(file.error());
    }
    auto held = file->heldElsewhere();
    if (!held)
        return base::fail(held.error());
    seen.alive = *held;
    auto record = file->read();
    if (record) {
        seen.hasRecord = true;
        seen.record = std::move(*record);
    } else if (seen.alive) {
        // A live service whose record cannot be read yet: the starter is writing its first one.
        seen.shown.status.currentState = ServiceState::StartPending;
        return seen;
    }

    ServiceStatus& shown = seen.shown.status;
    if (!seen.alive) {
        shown.currentState = ServiceState::Stopped;
        // A process that ended without reporting stopped ended unexpectedly.
        if (seen.hasRecord) {
            const ServiceStatus& last = seen.record.status;
            if (last.currentState == ServiceState::Stopped) {
                shown.win32ExitCode = last.win32ExitCode;
                shown.serviceSpecificExitCode = last.serviceSpecificExitCode;
            } else {
                shown.win32ExitCode = static_cast<uint32_t>(ErrorCode::ProcessAborted);
            }
        }
        return seen;
    }
    shown = seen.record.status;
    shown.serviceType = serviceType;
    seen.shown.processId = seen.record.processId;
    // Reported stopped but the process has not ended yet: it is still stopping.
    if (shown.currentState == ServiceState::Stopped) {
        shown.currentState = ServiceState::StopPending;
        shown.controlsAccepted = 0;
    }
    return seen;
}

} // namespace platform::service
