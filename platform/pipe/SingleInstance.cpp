#include "platform/pipe/SingleInstance.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/pipe/PipeName.h"

namespace platform::pipe {

using base::ErrorCode;

namespace {

constexpr const char* kLockFolder = "lock";
constexpr mode_t kLockFolderMode = 0700;

base::Failure failLast(ErrorCode code)
{
    base::setLastError(code);
    return base::fail(code);
}

} // namespace

base::Result<SingleInstance> SingleInstance::acquire(std::string_view name)
{
    if (!detail::isPlainLeafName(name))
        return failLast(ErrorCode::InvalidName);
    // Each user's own: nobody else can hold, or plant, the lock of a program of this user.
    auto folder = detail::userSubdirectory(kLockFolder, kLockFolderMode);
    if (!folder)
        return failLast(folder.error());
    auto fd = detail::openLockFile(*folder + "/" + std::string(name));
    if (!fd)
        return failLast(fd.error());
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(*fd);
        return failLast(err == EWOULDBLOCK ? ErrorCode::AlreadyExists : base::errorFromErrno(err));
    }
    base::setLastError(ErrorCode::Success);
    return SingleInstance(*fd);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    // The file stays: removing it could split a later holder and a waiting opener onto two files.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform::pipe
