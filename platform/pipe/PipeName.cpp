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
constexpr mode_t kLockFileMode = 0644;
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
    auto leaf = pipeLeafName(pipeName);
    if (!leaf)
        return fail(leaf.error());
    std::string path = runDirectory() + "/" + kPipeFolder + "/" + *leaf;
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

base::Result<std::string> runSubdirectory(std::string_view sub)
{
    std::string root = runDirectory();
    // The run root's parents are the machine's business; only the root itself is made here.
    if (auto made = makeFolder(root, kRunRootMode); !made)
        return fail(made.error() == ErrorCode::FileNotFound ? ErrorCode::PathNotFound : made.error());
    std::string folder = root + "/" + std::string(sub);
    if (auto made = makeFolder(folder, kSharedFolderMode); !made)
        return fail(made.error());
    return folder;
}

base::Result<int> openLockFile(const std::string& path)
{
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            return fail(base::errorFromErrno(errno));
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLockFileMode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return fail(base::errorFromErrno(errno));
        // Somebody made it between the two opens: open theirs.
    }
}

} // namespace detail

} // namespace platform::pipe
