/*
 * Keeps a service's runtime state in two files per service: a lock file whose locks show whether
 * the service lives and whose turn it is to write, and a status record that is replaced whole. An
 * opened StatusFile owns the lock-file descriptor. A starter opens it with create, takes the life
 * lock, then writes records, and the service adopts the same descriptor. Writes go through the
 * record lock to a temporary file and a rename, while reads take no lock. observe() joins both
 * sources, correcting the last reported status by whether the process still lives.
 */
#include "platform/service/StatusFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/base/Administrator.h"
#include "platform/registry/Path.h"

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kServicesSubfolder = "/services";
constexpr const char* kLocksSubfolder = "/locks";
constexpr mode_t kFolderMode = 0755;
// The administrators' group is inherited by what is made inside.
constexpr mode_t kServicesFolderMode = 02775;
// The leading 2 is the set-group-ID bit: lock files made inside take the folder's group, so the
// 0660 of a lock file opens it to that group whoever created it.
constexpr mode_t kLocksFolderMode = 02770;
constexpr mode_t kLockFileMode = 0660;
constexpr mode_t kStatusFileMode = 0644;
// The life lock sits far beyond the writers' lock, so that the two never overlap.
constexpr off_t kLifeLockOffset = off_t(1) << 30;
// Writers lock byte 0 only. A length of 0 would mean "to the end of the file, however large",
// which would take in the life byte and make every write collide with a running service.
constexpr off_t kRecordLockLength = 1;
// Writers hold their lock for one small write; one that cannot have it in this time fails Busy
// rather than wait without end.
constexpr int64_t kRecordLockWaitNs = 2'000'000'000;
// One millisecond between tries, so a writer makes at most about 2000 attempts before the two
// seconds are over.
constexpr long kRecordLockRetryNs = 1'000'000;

// FNV-1a over the folded name.
uint64_t nameHash(std::string_view name)
{
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t hash = kOffsetBasis;
    for (char c : registry::foldName(name)) {
        // The cast keeps a byte above 127 from being sign-extended into the upper bits of the
        // hash; the multiplication wraps modulo 2^64, as FNV-1a requires.
        hash ^= static_cast<uint8_t>(c);
        hash *= kPrime;
    }
    return hash;
}

// Makes the path from the top down. Only the last folder gets `mode`; missing parents get the
// default 0755. For /run/qlpc/services with 02775, a missing /run/qlpc is made 0755 and services
// 02775. A folder that exists already is left as it is, mode and group included.
ErrorCode makeFolders(const std::string& path, mode_t mode = kFolderMode)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? ErrorCode::Success : ErrorCode::PathNotFound;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (ErrorCode parent = makeFolders(path.substr(0, slash)); parent != ErrorCode::Success)
            return parent;
    }
    if (mkdir(path.c_str(), mode) != 0) {
        // Another process may have made the folder between the stat and the mkdir; that counts as
        // success, so two starters can run side by side.
        if (errno == EEXIST)
            return ErrorCode::Success;
        return base::errorFromErrno(errno);
    }
    // Exactly the mode (mkdir is trimmed by the umask), in the administrators' group.
    (void)chmod(path.c_str(), mode);
    if (const auto owner = base::systemRootOwner(base::systemRootPath()))
        if (chown(path.c_str(), static_cast<uid_t>(-1), owner->gid) != 0) {
            // Best effort: a starter outside that group keeps its own.
        }
    return ErrorCode::Success;
}

// The locks folder must be a folder nobody else could have made: owned by root or the caller,
// not open to others.
bool trustedFolder(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // lstat above refuses a symbolic link, even one to a suitable folder. The last test wants no
    // permission for others: 02770 passes, while 02775 leaves 05 and fails.
    return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & S_IRWXO) == 0;
}

int64_t monotonicNs()
{
    // The monotonic clock does not jump when the system time is set, so a deadline computed from
    // it keeps its length.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Whether the process the record names still runs: what a reader who may not open the lock
// file has to go by.
bool processRuns(uint32_t processId)
{
    // Zero means no process is known. It must not reach kill(), where 0 addresses the caller's own
    // process group and would succeed.
    if (processId == 0)
        return false;
    // Signal 0 delivers nothing and only checks the target. EPERM still proves that the process
    // exists, merely under another user.
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

struct flock lockRange(short type, off_t start, off_t length)
{
    // Zeroing the struct matters beyond tidiness: the F_OFD_* commands reject a range whose l_pid
    // is not 0.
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
    // Unset and empty both give the default. The variable is read on each call, so a starter, its
    // service and a query must run with the same value to meet at the same files.
    return std::string(root && *root ? root : kDefaultRunDir) + kServicesSubfolder;
}

std::string statusPath(std::string_view name)
{
    return servicesFolder() + "/" + registry::foldName(name) + ".status";
}

std::string lockPath(std::string_view name)
{
    return servicesFolder() + kLocksSubfolder + "/" + registry::foldName(name) + ".lock";
}

std::string controlSocketPath(std::string_view name)
{
    // The file name is 20 characters whatever the service is called: 16 hex digits and ".ctl".
    // Under the default root the path is 39 characters, well within the 108 bytes Linux gives a
    // socket address.
    return fmt::format("{}/{:016x}.ctl", servicesFolder(), nameHash(name));
}

std::string logPath(std::string_view name)
{
    return servicesFolder() + "/" + registry::foldName(name) + ".log";
}

StatusFile::~StatusFile()
{
    // Closing drops this description's locks only when no other descriptor shares it. A starter
    // can therefore close its copy while the service's inherited one keeps the life lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

StatusFile::StatusFile(StatusFile&& other) noexcept : m_fd(other.m_fd), m_name(std::move(other.m_name))
{
    // Leaves the source without a descriptor, so that exactly one object closes it.
    other.m_fd = -1;
}

StatusFile& StatusFile::operator=(StatusFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_name = std::move(other.m_name);
        other.m_fd = -1;
    }
    return *this;
}

base::Result<StatusFile> StatusFile::open(std::string_view name, bool create)
{
    const std::string locks = servicesFolder() + kLocksSubfolder;
    if (create) {
        if (ErrorCode made = makeFolders(servicesFolder(), kServicesFolderMode); made != ErrorCode::Success)
            return base::fail(made);
        if (ErrorCode made = makeFolders(locks, kLocksFolderMode); made != ErrorCode::Success)
            return base::fail(made);
    }
    struct stat info {};
    // A missing locks folder means nothing was ever started under this root. FileNotFound lets
    // observe() answer "stopped" instead of failing.
    if (lstat(locks.c_str(), &info) != 0)
        return base::fail(errno == ENOENT ? ErrorCode::FileNotFound : base::errorFromErrno(errno));
    if (!trustedFolder(locks))
        return base::fail(ErrorCode::AccessDenied);
    const std::string path = lockPath(name);
    // O_NOFOLLOW refuses a symbolic link in the last part of the path, and O_NONBLOCK keeps a FIFO
    // of that name from stalling the open. O_CLOEXEC makes an exec drop the descriptor, so a
    // starter that hands it on must lift that flag or duplicate the descriptor without it.
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, kLockFileMode);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        return base::fail(ErrorCode::AccessDenied);
    if (fd < 0)
        return base::fail(errno == ENOENT ? ErrorCode::FileNotFound : base::errorFromErrno(errno));
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return base::fail(ErrorCode::AccessDenied);
    }
    if (create)
        (void)fchmod(fd, kLockFileMode);
    return StatusFile(fd, std::string(name));
}

// The result owns `fd` and closes it when destroyed. The life lock need not be taken again, since
// an inherited descriptor shares the description that holds it.
StatusFile StatusFile::adopt(int fd, std::string_view name) { return StatusFile(fd, std::string(name)); }

base::Result<bool> StatusFile::heldElsewhere() const
{
    // Only asks whether a write lock could be placed. The kernel sets l_type to F_UNLCK if so, and
    // otherwise describes the lock in the way. Locks of this same description never conflict, so
    // the holder itself gets false here.
    struct flock probe = lockRange(F_WRLCK, kLifeLockOffset, 1);
    if (fcntl(m_fd, F_OFD_GETLK, &probe) != 0)
        return base::fail(base::errorFromErrno(errno));
    return probe.l_type != F_UNLCK;
}

bool StatusFile::lifeHeldBy(pid_t processId) const
{
    struct stat lockFile {};
    if (processId <= 0 || fstat(m_fd, &lockFile) != 0)
        return false;
    const std::string process = fmt::format("/proc/{}", processId);
    DIR* descriptors = opendir((process + "/fd").c_str());
    if (!descriptors)
        return false;
    bool held = false;
    while (!held) {
        const dirent* entry = readdir(descriptors);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        struct stat target {};
        // Descriptors are matched by device and inode, which finds the lock file under whatever
        // path it was opened.
        if (stat(fmt::format("{}/fd/{}", process, entry->d_name).c_str(), &target) != 0
            || target.st_dev != lockFile.st_dev || target.st_ino != lockFile.st_ino)
            continue;
        // The descriptor's locks: "lock:\t1: OFDLCK ADVISORY  WRITE -1 maj:min:ino start end".
        std::ifstream info(fmt::format("{}/fdinfo/{}", process, entry->d_name));
        std::string line;
        while (!held && std::getline(info, line)) {
            if (line.rfind("lock:", 0) != 0 || line.find("OFDLCK") == std::string::npos
                || line.find("WRITE") == std::string::npos)
                continue;
            std::istringstream words(line);
            std::string word, start, end;
            // Shifts the words along so that `start` ends up as the last but one. A life lock's
            // line ends in "1073741824 1073741824" and matches; a writer's lock ends in "0 0" and
            // does not.
            while (words >> word) {
                start = std::move(end);
                end = word;
            }
            held = start == std::to_string(kLifeLockOffset);
        }
    }
    closedir(descriptors);
    return held;
}

base::Status StatusFile::takeLife() const
{
    struct flock life = lockRange(F_WRLCK, kLifeLockOffset, 1);
    // F_OFD_SETLK returns at once instead of waiting, so of two starters one gets the lock and the
    // other learns straight away that the service is taken.
    if (fcntl(m_fd, F_OFD_SETLK, &life) != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return base::fail(ErrorCode::ServiceAlreadyRunning);
        return base::fail(base::errorFromErrno(errno));
    }
    return {};
}

base::Status StatusFile::lockRecord() const
{
    struct flock range = lockRange(F_WRLCK, 0, kRecordLockLength);
    const int64_t deadlineNs = monotonicNs() + kRecordLockWaitNs;
    while (fcntl(m_fd, F_OFD_SETLK, &range) != 0) {
        // A write lock needs a descriptor open for writing; one from open() without create is
        // read-only and fails here at once instead of retrying.
        if (errno == EBADF)
            return base::fail(ErrorCode::AccessDenied); // opened to read only
        if (errno != EINTR && errno != EAGAIN && errno != EACCES)
            return base::fail(base::errorFromErrno(errno));
        if (monotonicNs() >= deadlineNs)
            return base::fail(ErrorCode::Busy);
        const timespec pause{0, kRecordLockRetryNs};
        nanosleep(&pause, nullptr);
        range = lockRange(F_WRLCK, 0, kRecordLockLength);
    }
    return {};
}

void StatusFile::unlockRecord() const
{
    // Frees byte 0 alone, leaving a life lock on the same description in place.
    struct flock range = lockRange(F_UNLCK, 0, kRecordLockLength);
    fcntl(m_fd, F_OFD_SETLK, &range);
}

base::Result<StatusRecord> StatusFile::readRecord(std::string_view name)
{
    const int fd = ::open(statusPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return base::fail(errno == ENOENT ? ErrorCode::NoData : base::errorFromErrno(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return base::fail(base::errorFromErrno(errno));
    // With O_NONBLOCK the open returns even for a FIFO, so the file type has to be checked before
    // the size is relied on.
    if (!S_ISREG(info.st_mode))
        return base::fail(ErrorCode::InvalidData);
    if (info.st_size <= 0)
        return base::fail(ErrorCode::NoData);
    if (static_cast<uint64_t>(info.st_size) > kMaxStatusFileBytes)
        return base::fail(ErrorCode::InvalidData);
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return base::fail(base::errorFromErrno(errno));
        // The file ended before its stated size; the shortened bytes go on to
        // decodeStatusRecord(), which rejects an incomplete record.
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return decodeStatusRecord(bytes);
}

// A new file beside the record, renamed over it: a reader sees the old record or the new one,
// never half of one, and no reader's lock can hold the writer.
base::Status StatusFile::writeUnlocked(const StatusRecord& record) const
{
    const std::vector<uint8_t> bytes = encodeStatusRecord(record);
    if (bytes.size() > kMaxStatusFileBytes)
        return base::fail(ErrorCode::InvalidParameter);
    const std::string path = statusPath(m_name);
    // The temporary file is in the record's own folder because rename() replaces atomically only
    // within one file system. The process id keeps writers in different processes apart.
    const std::string fresh = fmt::format("{}/.{}.{}.new", servicesFolder(), registry::foldName(m_name), getpid());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kStatusFileMode);
    if (fd < 0)
        return base::fail(errno == EACCES ? ErrorCode::AccessDenied : base::errorFromErrno(errno));
    (void)fchmod(fd, kStatusFileMode);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // Saved first, since close() and unlink() may overwrite errno.
            const ErrorCode error = base::errorFromErrno(errno);
            ::close(fd);
            ::unlink(fresh.c_str());
            return base::fail(error);
        }
        done += static_cast<size_t>(put);
    }
    ::close(fd);
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        const ErrorCode error = base::errorFromErrno(errno);
        ::unlink(fresh.c_str());
        return base::fail(error);
    }
    return {};
}

// The record lock does not nest. Taking it again through the same handle succeeds, and the first
// unlock frees it, so write() must not be called on a handle from inside its own update()
// callback.
base::Status StatusFile::write(const StatusRecord& record) const
{
    if (base::Status locked = lockRecord(); !locked)
        return locked;
    base::Status result = writeUnlocked(record);
    unlockRecord();
    return result;
}

// `serviceType` is the caller's and replaces the recorded one in what is shown. Life comes from
// the lock, or from the record's process id if the lock file is denied. A record saying Running
// with the life lock free is shown as Stopped with ProcessAborted.
base::Result<Observation> observe(std::string_view name, uint32_t serviceType)
{
    Observation seen;
    seen.shown.status.serviceType = serviceType;
    auto record = StatusFile::readRecord(name);
    auto file = StatusFile::open(name, false);
    if (file) {
        auto held = file->heldElsewhere();
        if (!held)
            return base::fail(held.error());
        seen.alive = *held;
    } else if (file.error() == ErrorCode::FileNotFound) {
        // Never started here: stopped.
        if (!record)
            return seen;
    } else if (file.error() == ErrorCode::AccessDenied) {
        // Not an administrator: the record's process tells.
        seen.alive = record && processRuns(record->processId);
    } else {
        return base::fail(file.error());
    }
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
        // shown.processId is still 0 here, as a stopped service has no process, though seen.record
        // keeps the old id.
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
