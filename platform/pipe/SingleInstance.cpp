#include "platform/pipe/SingleInstance.h"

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
    auto locks = detail::lockInEveryFolder(kLockFolder, kLockFolderMode, name);
    if (!locks)
        return failLast(locks.error() == ErrorCode::Busy ? ErrorCode::AlreadyExists : locks.error());
    base::setLastError(ErrorCode::Success);
    return SingleInstance(std::move(locks).value());
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : m_fds(std::exchange(other.m_fds, {})) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    if (this != &other) {
        release();
        m_fds = std::exchange(other.m_fds, {});
    }
    return *this;
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    // The file stays: removing it could split a later holder and a waiting opener onto two files.
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
}

} // namespace platform::pipe
