/*
 * Maps device handles to connections to the driver service and forwards each request to the
 * connection of its handle. New requests go through connectionFor, which may first replace a lost
 * connection, while cancelThread uses find and takes the connection as it is. m_lock guards the
 * map and its entries but is released before connecting, closing or sending, so a slow service on
 * one handle does not block the others. Connections are shared pointers, so one in use outlives
 * its removal from the map.
 */
#include "platform/device/SocketTransport.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/base/Clock.h"
#include "platform/device/ClientConnection.h"

namespace platform::device {

using base::ErrorCode;
using base::fail;

namespace {

// Device names compare without regard to case; the socket file keeps the case the service
// gave it.
std::string socketFor(const std::string& leaf)
{
    // The exact spelling is tried first, which spares the directory scan in the usual case.
    const std::string exact = deviceSocketPath(leaf);
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0)
        return exact;
    const std::string directory = deviceSocketDirectory();
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return exact;
    // Stays the exact path when no entry matches, so the caller's connection attempt fails on the
    // name that was asked for.
    std::string found = exact;
    while (const dirent* entry = ::readdir(listing)) {
        // With leaf "TOVEX-0" and a file "Tovex-0", the result is the directory plus "/Tovex-0".
        // The first match in directory order is taken.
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
    // The map is emptied under the lock and the connections are closed after it, because close
    // waits for requests to end and their completion routines may call into this transport.
    std::map<DeviceHandle, Entry> connections;
    {
        std::lock_guard guard(m_lock);
        connections.swap(m_connections);
    }
    for (auto& [handle, entry] : connections)
        entry.connection->close();
}

std::shared_ptr<detail::ClientConnection> SocketTransport::find(DeviceHandle handle) const
{
    std::shared_lock guard(m_lock);
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second.connection;
}

// Gives nullptr only for an unknown handle. A connection that is lost and may not be replaced now
// is still returned, so the request fails there with the connection's own error.
std::shared_ptr<detail::ClientConnection> SocketTransport::connectionFor(DeviceHandle handle)
{
    {
        std::shared_lock guard(m_lock);
        auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return nullptr;
        // The common path needs only the shared lock, so requests on healthy connections look up
        // their entries in parallel.
        if (!it->second.reopen || !it->second.connection->lost())
            return it->second.connection;
    }
    std::shared_ptr<detail::ClientConnection> lost;
    std::string name;
    std::string leaf;
    {
        std::lock_guard guard(m_lock);
        // Looked up and tested again, since another thread may have closed the handle or replaced
        // the connection between the two locks.
        auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return nullptr;
        Entry& entry = it->second;
        // One thread reopens; the others' requests meanwhile fail on the lost connection.
        if (!entry.reopen || entry.reopening || !entry.connection->lost())
            return entry.connection;
        const int64_t now = base::steadyMs();
        if (now < entry.reopenAfterMs)
            return entry.connection;
        // Set before the attempt, so failed attempts are spaced out too. An attempt at 5000 ms
        // sets 5100: a request at 5040 gets the lost connection back, one at 5100 may try again.
        entry.reopenAfterMs = now + kReopenIntervalMs;
        entry.reopening = true;
        lost = entry.connection;
        name = entry.name;
        leaf = entry.leaf;
    }
    // Connected and opened outside the lock: the other handles are not held up by it.
    auto fresh = detail::ClientConnection::open(socketFor(leaf), name);
    std::shared_ptr<detail::ClientConnection> current;
    std::shared_ptr<detail::ClientConnection> stale;
    {
        std::lock_guard guard(m_lock);
        // The entry must be found afresh, because close() may have erased it while the lock was
        // released; `current` then stays null and the caller reports InvalidHandle.
        auto it = m_connections.find(handle);
        if (it == m_connections.end()) {
            // Closed meanwhile: the new connection goes too.
            stale = fresh.ok() ? std::move(fresh.value()) : nullptr;
        } else {
            Entry& entry = it->second;
            entry.reopening = false;
            // The new connection goes in only if the entry still holds the one that was seen lost.
            // After a failed attempt the lost one stays, to be tried again after the interval.
            if (fresh.ok() && entry.connection == lost) {
                stale = std::move(entry.connection);
                entry.connection = std::move(fresh.value());
            }
            current = entry.connection;
        }
    }
    if (stale)
        stale->close();
    return current;
}

base::Status SocketTransport::setReopen(DeviceHandle handle, bool reopen)
{
    std::lock_guard guard(m_lock);
    auto it = m_connections.find(handle);
    if (it == m_connections.end())
        return fail(ErrorCode::InvalidHandle);
    // Read by connectionFor on the handle's next request. With false, a lost connection is handed
    // back unchanged from then on.
    it->second.reopen = reopen;
    return {};
}

base::Result<DeviceHandle> SocketTransport::open(std::string_view name)
{
    auto leaf = dosDeviceLeaf(name);
    if (!leaf.ok())
        return fail(leaf.error());
    // Connected before the lock is taken, so a failed open uses up no handle number and leaves the
    // map untouched.
    auto connection = detail::ClientConnection::open(socketFor(leaf.value()), name);
    if (!connection.ok())
        return fail(connection.error());
    std::lock_guard guard(m_lock);
    // Counts up from 1, so kInvalidDeviceHandle (0) is not given out and a closed handle's number
    // does not come to mean another device.
    const DeviceHandle handle = m_nextHandle++;
    Entry entry;
    entry.connection = std::move(connection.value());
    // The name and leaf are kept because connectionFor needs both to open the device again.
    entry.name = std::string(name);
    entry.leaf = std::move(leaf.value());
    m_connections.emplace(handle, std::move(entry));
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
        // Checked before the entry is touched, so a refused close leaves the handle fully usable.
        if (it->second.connection->handlingFrames())
            return fail(ErrorCode::InvalidParameter);
        connection = std::move(it->second.connection);
        // Erased before the connection is closed: new requests get InvalidHandle at once, and a
        // reopen under way finds no entry and closes its new connection.
        m_connections.erase(it);
    }
    connection->close();
    return {};
}

base::Status SocketTransport::ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                    uint32_t outputLength, Overlapped& overlapped)
{
    auto connection = connectionFor(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    // The thread tag is taken here, on the calling thread, so that cancelThread can later match
    // the request to its issuer. The first argument tells a plain control request (false) from an
    // internal one (true).
    return connection->ioctl(false, code, input, outputLength, currentThread(), overlapped);
}

base::Status SocketTransport::internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                            uint32_t outputLength, Overlapped& overlapped)
{
    auto connection = connectionFor(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->ioctl(true, code, input, outputLength, currentThread(), overlapped);
}

base::Status SocketTransport::read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped)
{
    auto connection = connectionFor(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->read(key, length, currentThread(), overlapped);
}

base::Status SocketTransport::write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                                    Overlapped& overlapped)
{
    auto connection = connectionFor(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->write(key, bytes, currentThread(), overlapped);
}

base::Status SocketTransport::cancelThread(DeviceHandle handle, uint64_t thread)
{
    // Uses find rather than connectionFor: a fresh connection would hold no earlier request to
    // cancel, so reopening would gain nothing.
    auto connection = find(handle);
    if (!connection)
        return fail(ErrorCode::InvalidHandle);
    return connection->cancelThread(thread);
}

} // namespace platform::device
