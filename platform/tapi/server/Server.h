#pragma once

// The socket side of tapisrv: a listening SOCK_SEQPACKET socket ($QLPC_RUNDIR/tapisrv.sock,
// owner and group only), one session of the host per connection, and a pool of workers on which
// the host runs the requests (a TSPI call such as lineOpen can take seconds; different clients'
// calls run at once).
//
// One thread at a time runs an epoll loop over the listener and the connections and never
// blocks on a client: the host's frames are sent at once when the socket takes them and queued
// otherwise, and a client whose queue passes 4096 frames is dropped as if it had died. The loop
// passes between the pool's threads: the one that read a request hands the loop to an idle
// thread and runs the request itself (no hand-off between reading and answering); with none
// idle it queues the request for the workers and stays at the loop. A connection that
// closes, or whose process dies, is the host's disconnect (its applications shut down).

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::tapi {

class Host;

struct ServerOptions {
    std::string socketPath;        // empty: $QLPC_RUNDIR/tapisrv.sock
    std::optional<gid_t> group;    // the socket file's group; the process's own when unset
    size_t workers = 4; // requests run at once; one thread more runs the loop
    size_t maxQueuedFrames = 4096;
};

class QLPC_EXPORT Server {
public:
    Server(std::shared_ptr<Host> host, ServerOptions options);
    ~Server(); // stop()s
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    base::Status start();
    // Ends every connection (their sessions disconnected), removes the socket, ends the threads.
    void stop();

    size_t connections() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The group the server's socket is given: the REG_SZ "TapiGroup" of HKLM "SOFTWARE\Tessaro
// Labs, Inc.\KWX\Configuration", else the driver service's "DeviceGroup", else none.
QLPC_EXPORT std::optional<gid_t> configuredSocketGroup();

} // namespace platform::tapi
