/*
 * Takes an exclusive flock on one file in the system root and keeps it for the life of a
 * ConfigLock object. The outermost object on a thread opens the file and polls for the lock; inner
 * ones only raise a per-thread depth count. The constructor throws nothing of its own on failure,
 * so callers must ask held() before they change anything.
 */
#include "ntif/ConfigLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/base/Administrator.h"
#include "platform/base/Clock.h"

namespace ntif {

namespace {

constexpr mode_t kLockMode = 0660;
constexpr mode_t kOthersBits = 0007;
constexpr uint32_t kFirstRetryMs = 1;
constexpr uint32_t kLongestRetryMs = 50;

// How deep this thread holds the lock (a move inside an enumeration takes it again).
thread_local int heldDepth = 0;

int openLockFile(const std::string& path, const std::string& folder)
{
    // Without O_CLOEXEC, a program started from here would inherit the descriptor and could keep
    // the lock after our close.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL lets one process create the file and set its mode, which the umask may have
        // narrowed, and its group; a loser gets EEXIST and opens that file.
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockMode);
        if (fd >= 0) {
            (void)::fchmod(fd, kLockMode);
            struct stat root{};
            if (::stat(folder.c_str(), &root) == 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), root.st_gid);
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), kFlags);
        }
    }
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & kOthersBits) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string ConfigLock::path() { return platform::base::systemRootPath() + "/kwxconfig.lock"; }

ConfigLock::ConfigLock(Wait wait)
{
    // Opening the file again would make a separate flock owner, which would conflict with this
    // thread's own lock.
    if (heldDepth > 0) {
        m_nested = true;
        m_held = true;
        ++heldDepth;
        return;
    }
    m_fd = openLockFile(path(), platform::base::systemRootPath());
    if (m_fd < 0)
        return;
    // On the process's clock, like every other wait of the library.
    const int64_t deadline = platform::base::steadyMs() + (wait == Wait::Bounded ? kWaitMs : 0);
    uint32_t pause = kFirstRetryMs;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            ++heldDepth;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        const int64_t left = deadline - platform::base::steadyMs();
        if (left <= 0)
            return;
        platform::base::currentClock()->sleep(static_cast<uint32_t>(std::min<int64_t>(pause, left)));
        // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms, each cut to the time left, so a last try
        // follows the deadline.
        pause = std::min(pause * 2, kLongestRetryMs);
    }
}

// Must run on the constructing thread, whose depth count it lowers. A nested object has no
// descriptor, so the lock stays with the outermost.
ConfigLock::~ConfigLock()
{
    if (m_held)
        --heldDepth;
    if (m_fd >= 0)
        ::close(m_fd); // and with it the lock
}

} // namespace ntif
