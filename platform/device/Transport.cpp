/*
 * Keeps the process-wide transport and turns device names into socket paths. The transport is
 * created on first use and guarded by one lock, while the name functions hold no state:
 * dosDeviceLeaf checks and strips a name, and deviceSocketPath places the leaf under the run root.
 */
#include "platform/device/Transport.h"

#include <cstdlib>
#include <mutex>

#include "platform/device/OverlappedState.h"
#include "platform/device/SocketTransport.h"
#include "platform/kernel/Irp.h"

namespace platform::device {

using base::ErrorCode;
using base::fail;

namespace {

constexpr std::string_view kDosDevicePrefix = "\\\\.\\";
constexpr const char* kRunDirVariable = "QLPC_RUNDIR";
constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kDeviceSubdirectory = "/dev";
// A leaf stays well inside the 108 bytes of a socket address together with the run root.
constexpr size_t kMaxLeafBytes = 64;

// A function-local static is built on first use, so it is ready even when called during another
// file's static initialisation.
std::mutex& defaultLock()
{
    static std::mutex lock;
    return lock;
}

// Returns a reference to the slot itself; callers hold defaultLock() while they use it.
std::shared_ptr<Transport>& installed()
{
    static std::shared_ptr<Transport> transport;
    return transport;
}

} // namespace

Transport::~Transport() = default;

base::Status Transport::cancel(Overlapped& overlapped)
{
    detail::cancelRequest(*overlapped.state());
    return {};
}

base::Status Transport::setReopen(DeviceHandle, bool)
{
    return {}; // nothing to lose in this process
}

uint64_t Transport::currentThread()
{
    return kernel::currentThreadTag();
}

std::shared_ptr<Transport> defaultTransport()
{
    std::lock_guard guard(defaultLock());
    if (!installed())
        installed() = std::make_shared<SocketTransport>();
    return installed();
}

std::shared_ptr<Transport> setDefaultTransport(std::shared_ptr<Transport> transport)
{
    std::lock_guard guard(defaultLock());
    // Handed to the caller, so the old transport is not destroyed under the lock. Null when none
    // was installed or created yet.
    auto previous = std::move(installed());
    installed() = std::move(transport);
    return previous;
}

base::Result<std::string> dosDeviceLeaf(std::string_view name)
{
    // substr clamps to the name's length, so a name shorter than the prefix simply compares
    // unequal.
    if (name.substr(0, kDosDevicePrefix.size()) != kDosDevicePrefix)
        return fail(ErrorCode::InvalidName);
    const std::string_view leaf = name.substr(kDosDevicePrefix.size());
    // Together with the separator check below, this keeps the leaf a single entry directly inside
    // the socket directory.
    if (leaf.empty() || leaf.size() > kMaxLeafBytes || leaf == "." || leaf == "..")
        return fail(ErrorCode::InvalidName);
    for (char c : leaf)
        if (c == '/' || c == '\\' || c == '\0')
            return fail(ErrorCode::InvalidName);
    return std::string(leaf);
}

std::string deviceSocketDirectory()
{
    const char* root = std::getenv(kRunDirVariable);
    // An empty variable counts as unset. With QLPC_RUNDIR=/tmp/x, leaf "Tovex-0" gives
    // /tmp/x/dev/Tovex-0.
    std::string path = (root && *root) ? root : kDefaultRunDir;
    return path + kDeviceSubdirectory;
}

std::string deviceSocketPath(std::string_view leaf)
{
    return deviceSocketDirectory() + "/" + std::string(leaf);
}

} // namespace platform::device
