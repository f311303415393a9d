#include "platform/pipe/PipeName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform::pipe {

using base::ErrorCode;
using base::fail;

namespace {

constexpr const char* kPipeFolder = "pipe";
constexpr mode_t kRunRootMode = 0755;
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kLockFileMode = 0600;
// sun_path holds the path and its terminating NUL.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

base::Status makeFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0) {
        // mkdir() is trimmed by the umask; the shared folders need their sticky, open mode.
        ::chmod(path.c_str(), mode);
        return {};
    }
    if (errno == EEXIST)
        return {};
    return fail(base::errorFromErrno(errno));
}

} // namespace

std::string runDirectory()
{
    const char* value = std::getenv("QLPC_RUNDIR");
    if (value && *value)
        return value;
    return kDefaultRunDirectory;
}

base::Result<std::string> pipeLeafName(std::string_view pipeName)
{
    if (!startsWithNoCase(pipeName, kPipePrefix))
        return fail(ErrorCode::InvalidName);
    std::string_view leaf = pipeName.substr(kPipePrefix.size());
    if (!detail::isPlainLeafName(leaf))
        return fail(ErrorCode::InvalidName);
    return std::string(leaf);
}

base::Result<std::string> pipeSocketPath(std::string_view pipeName)
{
    return pipeSocketPath(pipeName, ::geteuid());
}

base::Result<std::string> pipeSocketPath(std::string_view pipeName, uid_t owner)
{
    auto leaf = pipeLeafName(pipeName);
    if (!leaf)
        return fail(leaf.error());
    const auto folders = detail::accountFolders(kPipeFolder, owner);
    std::string folder =
        folders.empty() ? runDirectory() + "/" + kPipeFolder + "/" + std::to_string(owner) : folders.front();
    std::string path = folder + "/" + *leaf;
    if (path.size() > kMaxSocketPath)
        return fail(ErrorCode::BufferOverflow);
    return path;
}

namespace detail {

bool isPlainLeafName(std::string_view leaf)
{
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    for (char c : leaf) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

namespace {

// Whether `entry` names one of `owner`'s folders: "<UID>" or "<UID>.<anything>".
bool isAccountEntry(std::string_view entry, const std::string& owner)
{
    if (entry.size() < owner.size() || entry.substr(0, owner.size()) != owner)
        return false;
    return entry.size() == owner.size() || entry[owner.size()] == '.';
}

// A real folder (never a link) of `owner` that nobody else may write: only `owner` (or root) can
// have made it, and only they can change what is in it.
bool isAccountFolder(const std::string& path, uid_t owner)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner
           && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The shared folder $QLPC_RUNDIR/<sub>, made (with the run root) when missing.
base::Result<std::string> sharedFolder(std::string_view sub)
{
    std::string root = runDirectory();
    // The run root's parents are the machine's business; only the root itself is made here.
    if (auto made = makeFolder(root, kRunRootMode); !made)
        return fail(made.error() == ErrorCode::FileNotFound ? ErrorCode::PathNotFound : made.error());
    std::string shared = root + "/" + std::string(sub);
    if (auto made = makeFolder(shared, kSharedFolderMode); !made)
        return fail(made.error());
    struct stat info {};
    if (::lstat(shared.c_str(), &info) != 0)
        return fail(base::errorFromErrno(errno));
    if (!S_ISDIR(info.st_mode))
        return fail(ErrorCode::AccessDenied);
    return shared;
}

// Pauses a few milliseconds, differently in each process, so that two takers that got in each
// other's way do not meet again.
void stepAside()
{
    // The process id goes in at each call: a forked child starts from its parent's seed.
    static thread_local unsigned seed = 0;
    seed = (seed ^ static_cast<unsigned>(::getpid()) * 2654435761u) * 1103515245u + 12345u;
    const long pause = 1'000'000L + static_cast<long>((seed >> 8) % 9'000'000u);
    timespec delay{0, pause};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

void closeAll(std::vector<int>& fds)
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

} // namespace

std::vector<std::string> accountFolders(std::string_view sub, uid_t owner)
{
    std::vector<std::string> folders;
    const std::string shared = runDirectory() + "/" + std::string(sub);
    DIR* listing = ::opendir(shared.c_str());
    if (!listing)
        return folders;
    const std::string uid = std::to_string(owner);
    while (const dirent* entry = ::readdir(listing)) {
        if (isAccountEntry(entry->d_name, uid) && isAccountFolder(shared + "/" + entry->d_name, owner))
            folders.push_back(shared + "/" + entry->d_name);
    }
    ::closedir(listing);
    std::sort(folders.begin(), folders.end());
    return folders;
}

base::Result<std::vector<std::string>> ownFolders(std::string_view sub, mode_t mode)
{
    auto shared = sharedFolder(sub);
    if (!shared)
        return fail(shared.error());
    const uid_t self = ::geteuid();
    auto folders = accountFolders(sub, self);
    if (!folders.empty())
        return folders;
    std::string folder = *shared + "/" + std::to_string(self);
    if (::mkdir(folder.c_str(), mode) != 0) {
        if (errno != EEXIST)
            return fail(base::errorFromErrno(errno));
        // Somebody else holds the plain name (or it is not a folder of ours): a folder of a name
        // nobody can guess instead, which nobody else can take from us beforehand.
        std::string pattern = folder + ".XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return fail(base::errorFromErrno(errno));
        folder = pattern;
    }
    ::chmod(folder.c_str(), mode); // mkdir() and mkdtemp() are trimmed by the umask or fixed at 0700
    // Another process of ours may have made one meanwhile: every folder counts from here on.
    folders = accountFolders(sub, self);
    if (folders.empty())
        return fail(ErrorCode::AccessDenied);
    return folders;
}

base::Result<std::vector<int>> lockInEveryFolder(std::string_view sub, mode_t mode, std::string_view name)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        auto folders = ownFolders(sub, mode);
        if (!folders)
            return fail(folders.error());
        std::vector<int> fds;
        bool taken = false;
        for (const auto& folder : *folders) {
            auto fd = openLockFile(folder + "/" + std::string(name));
            if (!fd) {
                closeAll(fds);
                return fail(fd.error());
            }
            fds.push_back(*fd);
            if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
                const int err = errno;
                closeAll(fds);
                if (err != EWOULDBLOCK)
                    return fail(base::errorFromErrno(err));
                taken = true;
                break;
            }
        }
        if (!taken) {
            // Held in every folder there is; a folder made meanwhile makes another round.
            if (accountFolders(sub, ::geteuid()) == *folders)
                return fds;
            closeAll(fds);
            continue;
        }
        // With one folder the holder is plain. With more, another taker may be between rounds
        // and let go again: only a lock held round after round is another holder's.
        if (folders->size() == 1)
            return fail(ErrorCode::Busy);
        stepAside();
    }
    return fail(ErrorCode::Busy);
}

base::Result<int> openLockFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLockFileMode);
    if (fd < 0)
        return fail(errno == ELOOP ? ErrorCode::AccessDenied : base::errorFromErrno(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(ErrorCode::AccessDenied);
    }
    return fd;
}

} // namespace detail

} // namespace platform::pipe
