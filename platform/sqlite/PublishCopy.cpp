/*
 * Snapshots a live SQLite database into a hidden temporary file beside the destination, then
 * renames that file over the published path. A lock file held from before the copy until after the
 * rename keeps publishers in step, so a slower one cannot put an older snapshot over a newer one.
 * Failures end quietly: the previous published file stays and the temporary one is unlinked.
 */
#include "platform/sqlite/PublishCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::sqlite {

void publishCopy(sqlite3* db, const std::string& publishedPath, const std::string& lockPath, mode_t mode)
{
    constexpr mode_t kLockMode = 0660;
    constexpr int kWaitMs = 2000;
    constexpr int kRetryMs = 2;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLockMode);
    if (lock < 0)
        return;
    // Closing the descriptor also drops the flock, so the lock lasts until the function returns,
    // whichever return is taken.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{lock};
    struct stat info {};
    if (fstat(lock, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // The umask may have trimmed the mode given to open, for instance 0660 to 0640 under 022,
    // which would shut out writers of the group.
    if (info.st_uid == geteuid())
        (void)fchmod(lock, kLockMode);
    for (int waited = 0; flock(lock, LOCK_EX | LOCK_NB) != 0; waited += kRetryMs) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kWaitMs)
            return;
        usleep(kRetryMs * 1000);
    }
    const size_t slash = publishedPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : publishedPath.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? publishedPath : publishedPath.substr(slash + 1);
    // Same folder means same file system, which rename needs to replace the file atomically:
    // "/d/s.db" in process 71 gives "/d/.s.db.71.new".
    const std::string fresh = folder + "/." + leaf + "." + std::to_string(getpid()) + ".new";
    (void)::unlink(fresh.c_str());
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(fresh.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        sqlite3_close_v2(copy);
        (void)::unlink(fresh.c_str());
        return;
    }
    // A copy is made whole before it is renamed; it needs neither a journal nor syncs.
    (void)sqlite3_exec(copy, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    bool copied = false;
    if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db, "main")) {
        int rc = SQLITE_OK;
        for (int waited = 0; waited < kWaitMs; waited += kRetryMs) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            usleep(kRetryMs * 1000);
        }
        copied = rc == SQLITE_DONE;
        // Finish does not report a step that ended busy or locked, hence the separate test for
        // SQLITE_DONE; it stands first so that it runs regardless.
        copied = sqlite3_backup_finish(backup) == SQLITE_OK && copied;
    }
    copied = sqlite3_close_v2(copy) == SQLITE_OK && copied;
    if (!copied || ::chmod(fresh.c_str(), mode) != 0 || ::rename(fresh.c_str(), publishedPath.c_str()) != 0)
        (void)::unlink(fresh.c_str());
}

} // namespace platform::sqlite
