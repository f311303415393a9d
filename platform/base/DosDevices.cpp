#include "platform/base/DosDevices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

namespace platform::base {

namespace {

constexpr const char* kRunDirVariable = "QLPC_RUNDIR";
constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kFolderName = "dosdevices";
constexpr mode_t kFolderMode = 0755;
// Temporary links are named with this prefix, which no valid name starts with ('.' + ".new").
constexpr std::string_view kTemporaryPrefix = ".new.";

std::string runDir()
{
    const char* value = std::getenv(kRunDirVariable);
    return value && *value ? value : kDefaultRunDir;
}

std::string folder()
{
    return runDir() + '/' + kFolderName;
}

bool validName(std::string_view name)
{
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Every entry of the folder except the temporary links; nullopt when it cannot be read.
std::optional<std::vector<std::string>> entries(const std::string& dir)
{
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        if (validName(name))
            names.emplace_back(name);
    }
    ::closedir(handle);
    return names;
}

// The name as it is stored (its case may differ from the one asked for).
std::optional<std::string> storedName(const std::string& dir, std::string_view name)
{
    struct stat status {};
    const std::string exact = dir + '/' + std::string(name);
    if (::lstat(exact.c_str(), &status) == 0)
        return std::string(name);
    const auto names = entries(dir);
    if (!names)
        return std::nullopt;
    for (const auto& candidate : *names) {
        if (equalsIgnoreCase(candidate, name))
            return candidate;
    }
    return std::nullopt;
}

Status makeFolder(const std::string& dir)
{
    if (::mkdir(dir.c_str(), kFolderMode) == 0 || errno == EEXIST)
        return {};
    if (errno != ENOENT)
        return fail(errorFromErrno(errno));
    // The run root itself may not have been made yet by the driver service.
    if (::mkdir(runDir().c_str(), kFolderMode) != 0 && errno != EEXIST)
        return fail(errno == ENOENT || errno == ENOTDIR ? ErrorCode::PathNotFound : errorFromErrno(errno));
    if (::mkdir(dir.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return fail(errorFromErrno(errno));
    return {};
}

} // namespace

Status defineDosDevice(std::string_view name, std::string_view target)
{
    if (!validName(name))
        return fail(ErrorCode::InvalidName);
    if (target.empty() || target.find('\0') != std::string_view::npos)
        return fail(ErrorCode::InvalidParameter);
    const std::string dir = folder();
    if (auto made = makeFolder(dir); !made)
        return made;

    // The new link is made aside and renamed over the old one, so another process querying the
    // name at the same time sees the old target or the new, never no name at all.
    static std::atomic<unsigned> sequence{0};
    const std::string temporary = fmt::format("{}/{}{}.{}", dir, kTemporaryPrefix, ::getpid(), sequence++);
    const std::string targetText(target);
    if (::symlink(targetText.c_str(), temporary.c_str()) != 0)
        return fail(errorFromErrno(errno));
    const std::string link = dir + '/' + std::string(name);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const ErrorCode error = errorFromErrno(errno);
        ::unlink(temporary.c_str());
        return fail(error);
    }
    // An earlier definition in another case is the same name: withdraw it.
    if (const auto names = entries(dir)) {
        for (const auto& other : *names) {
            if (other != name && equalsIgnoreCase(other, name))
                ::unlink((dir + '/' + other).c_str());
        }
    }
    return {};
}

Status removeDosDevice(std::string_view name)
{
    if (!validName(name))
        return fail(ErrorCode::InvalidName);
    const std::string dir = folder();
    const auto stored = storedName(dir, name);
    if (!stored)
        return fail(ErrorCode::FileNotFound);
    if (::unlink((dir + '/' + *stored).c_str()) != 0)
        return fail(errno == ENOENT ? ErrorCode::FileNotFound : errorFromErrno(errno));
    return {};
}

Result<std::string> queryDosDevice(std::string_view name)
{
    if (!validName(name))
        return fail(ErrorCode::FileNotFound);
    const std::string dir = folder();
    const auto stored = storedName(dir, name);
    if (!stored)
        return fail(ErrorCode::FileNotFound);
    const std::string link = dir + '/' + *stored;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0)
        return fail(errno == ENOENT ? ErrorCode::FileNotFound : errorFromErrno(errno));
    target.resize(static_cast<size_t>(length));
    return target;
}

std::vector<std::string> listDosDevices()
{
    auto names = entries(folder()).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace platform::base
