#include "platform/device/SocketTransport.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/device/ClientConnection.h"

namespace platform::device {

using base::ErrorCode;
using base::fail;

namespace {

// Device names compare without regard to case; the socket file keeps the case the service
// gave it.
std::string socketFor(const std::string& leaf)
{
    const std::string exact = deviceSocketPath(leaf);
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0)
        return exact;
    const std::string directory = deviceSocketDirectory();
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return exact;
    std::string found = exact;
    while (const dirent* entry = ::readdir(listing)) {
        if (::strcasecmp(entry->d_name, leaf.c_str()) == 0) {
            found = directory + "/" + entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

SocketTransport::SocketTransport() = default;

SocketTransport::~SocketTransport()
{
    std::map<DeviceHandle, std::shared_ptr<detail::ClientConnection>> connections;
    {
        std::lock_guard guard(m_lock);
        connections.swap(m_connections);
    }
    for (auto& [handle, connection] : connections)
        connection->close();
}

std::shared_ptr<detail::ClientConnection> SocketTransport::find(DeviceHandle handle) const
{
    std::lock_guard guard(m_lock);
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second;
}

base::Result<DeviceHandle> SocketTransport::open(std::string_view name)
{
    auto leaf = dosDeviceLeaf(name);
    if (!leaf.ok())
        return fail(leaf.error());
    auto connection = detail::ClientConnection::open(socketFor(leaf.value()), name);
    if (!connection.ok())
        return fail(connection.error());
    std::lock_guard guard(m_lock);
    const DeviceHandle handle = m_nextHandle++;
    m_connections.emplace(handle, std::move(connection.value()));
    return handle;
}

base::Status SocketTransport::close(DeviceHandle handle)
{
    std::shared_ptr<detail::ClientConnection> connection;
    {
        std::lock_guard guard(m_lock);
        auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return fail(ErrorCode::InvalidHandle);
        if (it->second->onReaderThread())
            return fail(ErrorCode::InvalidParameter);
        connection = std::move(it->second);
        m_connections.erase(it);
    }
    connection->close();
    return {};
}

base::Status SocketTransport::ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                    uint32_t outputLength, Overlapped& overlapped)
{
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->ioctl(false, code, input, outputLength, currentThread(), overlapped);
}

base::Status SocketTransport::internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                            uint32_t outputLength, Overlapped& overlapped)
{
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->ioctl(true, code, input, outputLength, currentThread(), overlapped);
}

base::Status SocketTransport::read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped)
{
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->read(key, length, currentThread(), overlapped);
}

base::Status SocketTransport::write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                                    Overlapped& overlapped)
{
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->write(key, bytes, currentThread(), overlapped);
}

base::Status SocketTransport::cancelThread(DeviceHandle handle, uint64_t thread)
{
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->cancelThread(thread);
}

} // namespace platform::device
