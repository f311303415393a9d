#include "platform/pipe/PipeName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    std::string path = runDirectory() + "/" + kPipeFolder + "/" + std::to_string(owner) + "/" + *leaf;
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

base::Result<std::string> userSubdirectory(std::string_view sub, mode_t mode)
{
    std::string root = runDirectory();
    // The run root's parents are the machine's business; only the root itself is made here.
    if (auto made = makeFolder(root, kRunRootMode); !made)
        return fail(made.error() == ErrorCode::FileNotFound ? ErrorCode::PathNotFound : made.error());
    std::string shared = root + "/" + std::string(sub);
    if (auto made = makeFolder(shared, kSharedFolderMode); !made)
        return fail(made.error());
    const uid_t self = ::geteuid();
    std::string folder = shared + "/" + std::to_string(self);
    if (auto made = makeFolder(folder, mode); !made)
        return fail(made.error());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(base::errorFromErrno(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != self || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(ErrorCode::AccessDenied);
    return folder;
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
