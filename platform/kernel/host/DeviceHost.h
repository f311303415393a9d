#pragma once

// The device-host socket server of the driver service: for each board device of the I/O
// manager ("Tovex-N" among its DOS names) a listening SOCK_SEQPACKET socket at
// $QLPC_RUNDIR/dev/Tovex-N, owner and group only, through which client processes open the
// device and send it requests (the frames of platform/device/Frames.h).
//
// One thread runs an epoll loop over the listeners: it takes connections and hands each to the
// dispatcher thread of its device, which owns it from then on. A dispatcher reads its
// connections' frames and runs each on the spot (the driver's dispatch), in the order they came,
// so a dispatch that takes its time (a create, a cleanup, a request started in line) holds up
// that board's clients only, and a request is read and dispatched on one thread. Once a dispatch
// is over the dispatcher runs what a board left for a thread that holds nothing (the simulated
// firmware answering a doorbell). It never blocks on a client: each connection has its own
// output queue, drained as the socket takes it, and a client that stops reading is not read
// from either until its queue has drained. Each connection's peer credentials are the Requestor
// of the files it opens; a connection that closes, or whose process dies, has its requests
// cancelled and its handles closed.
//
// What one client may hold is bounded: connections in all and per user, handles per connection,
// requests outstanding per connection, output waiting per connection. When
// the process runs out of descriptors the listeners rest a while instead of waking the loop
// for connections it cannot take.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/kernel/FileObject.h"

namespace platform::kernel {
class IoManager;
}

namespace platform::kernel::host {

// Whether a peer may send internal device control (the service's own components' requests).
using PrivilegePredicate = std::function<bool(const Requestor& peer)>;

struct DeviceHostOptions {
    // The group the socket files get ("DeviceGroup"); the service's own group when unset.
    std::optional<gid_t> deviceGroup;
    // Root or the service's own user when unset; the service adds its admin group.
    PrivilegePredicate privileged;
    // The DOS names served by refreshDevices().
    std::string devicePrefix = "Tovex-";
    // Connections beyond these are closed as soon as they are taken.
    size_t maxConnections = 4096;
    size_t maxConnectionsPerUser = 1024;
    // Beyond these an open or a request is answered STATUS_INSUFFICIENT_RESOURCES.
    size_t maxHandlesPerConnection = 16;
    size_t maxRequestsPerConnection = 256;
    // How long the listeners rest when the process has no descriptor left for a connection.
    int acceptBackOffMs = 100;
};

class QLPC_EXPORT DeviceHost {
public:
    explicit DeviceHost(IoManager& io, DeviceHostOptions options = {});
    // stop()s.
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Starts the loop and listens for the devices the I/O manager has now.
    base::Status start();
    // Ends every connection (requests cancelled, handles closed), removes the sockets and ends
    // the loop.
    void stop();

    // Listens for the DOS device `name` ("Tovex-0"); AlreadyExists when it is served already.
    base::Status addDevice(std::string_view name);
    // Stops listening for it and removes its socket; open connections keep their handles.
    void removeDevice(std::string_view name);
    // Plug and Play: serves every DOS name of the I/O manager with the prefix, and no other.
    void refreshDevices();

    std::vector<std::string> devices() const;
    size_t connections() const;
    // Requests submitted for clients and not completed yet.
    size_t pendingRequests() const;
    // Connections refused by the limits, and times the listeners rested for want of descriptors.
    size_t refusedConnections() const;
    size_t acceptBackOffs() const;

    static bool defaultPrivilege(const Requestor& peer);

private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
};

} // namespace platform::kernel::host
