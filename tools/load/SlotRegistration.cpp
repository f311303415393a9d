/*
 * Puts the scqlpc line into sctscfg and then installs the program's copy. Both writes go through
 * replaceFile, which fills a temporary file, syncs it, renames it over the target and syncs the
 * folder. The first failure ends the work and is returned as the Status.
 */
#include "tools/load/SlotRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/load/SctsConfig.h"

namespace tools::load {

namespace {

using platform::base::ErrorCode;
using platform::base::errorFromErrno;
using platform::base::fail;
using platform::base::Result;
using platform::base::Status;

constexpr unsigned kConfigMode = 0644;
constexpr unsigned kProgramMode = 0755;
constexpr std::string_view kTempSuffix = ".XXXXXX";

std::string join(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

// The whole file; empty when it does not exist yet (the voice software has no other line then).
Result<std::string> readWhole(const std::string& path, bool missingIsEmpty)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (missingIsEmpty && errno == ENOENT)
            return std::string();
        return fail(errorFromErrno(errno));
    }
    // Inserting an empty file sets failbit on `text`, but str() still gives the empty string.
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return fail(ErrorCode::ReadFault);
    return text.str();
}

} // namespace

Status replaceFile(const std::string& path, std::string_view contents, unsigned mode)
{
    std::string temp = path + std::string(kTempSuffix);
    // mkstemp writes the chosen name into its argument, so it needs a writable buffer with a
    // terminating null. The name lies in the target's own folder because rename cannot cross file
    // systems.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(errorFromErrno(errno));
    temp = name.data();
    // Takes the error number by value, since close and unlink may change errno before it is
    // reported.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(errorFromErrno(err));
    };
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        // write may accept only a part; the loop goes on from there.
        written += static_cast<size_t>(n);
    }
    // mkstemp creates the file for its owner alone, so the mode is set explicitly, and fchmod is
    // not subject to the umask. The sync comes before the rename so that the target's name does
    // not reach the disk ahead of its contents.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return abandon(errno);
    // `abandon` is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(errorFromErrno(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(errorFromErrno(err));
    }
    // The rename is only lasting once the folder's entry is on disk too.
    const size_t slash = path.find_last_of('/');
    // "/cv/sctscfg" gives "/cv", "/sctscfg" gives "/", and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new contents are already in place here, even when a failure is returned.
    if (dir < 0)
        return fail(errorFromErrno(errno));
    const bool synced = ::fsync(dir) == 0;
    const int err = errno;
    ::close(dir);
    if (!synced)
        return fail(errorFromErrno(err));
    return {};
}

Status registerSlotAssigner(const SlotRegistrationPaths& paths, uint32_t timeSlots, uint32_t busSpeed)
{
    const std::string configPath = join(paths.configFolder, kSctsConfigName);
    auto old = readWhole(configPath, true);
    if (!old)
        return fail(old.error());
    Status written = replaceFile(configPath, rewriteSctsConfig(*old, slotAssignerLine(timeSlots, busSpeed)), kConfigMode);
    if (!written)
        return written;

    // A missing program is a failure, unlike a missing sctscfg, which counts as empty. The new
    // line is already in sctscfg by this point.
    auto program = readWhole(paths.slotAssigner, false);
    if (!program)
        return fail(program.error());
    return replaceFile(join(paths.programFolder, kInstalledSlotAssigner), *program, kProgramMode);
}

} // namespace tools::load
