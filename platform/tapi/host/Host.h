#pragma once

// The telephony server's core: the installed providers, the global device ids, the handle
// tables of the client applications, the request ids, and the routing of requests to the
// providers' TSPI entry points and of the providers' events to the clients.
//
// A client connection is a session: its frames (platform/tapi/Protocol.h) go to handle(), and
// the host's answers and messages go to the session's sink, in order, as they happen. tapisrv
// runs a Host behind its socket; unit tests run one in their own process behind the client
// library's in-process transport.
//
// The host never calls a provider while holding its table lock, nor from inside a provider's
// callback: callbacks only update the tables and queue messages (LINE_NEWCALL's handle write is
// the one synchronous act). Provider start, stop, adding and removing exclude device calls.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/base/Export.h"

namespace platform::tapi {

// Receives the frames of one session; called from any thread, never blocking.
using FrameSink = std::function<void(std::vector<uint8_t> frame)>;

struct Peer {
    base::Identity identity;
    pid_t pid = 0;
    // The server's own user or an administrator: may add and remove providers, and its
    // generic dialog data blocks are served with tapiCallerPrivileged() true.
    bool privileged = false;
};

// The peer rule: the server's own effective user, or an administrator.
QLPC_EXPORT bool isPrivilegedPeer(const base::Identity& identity);

class QLPC_EXPORT Host {
public:
    // Loads and starts the providers of HKLM "Software\Telephony\Providers" in list order.
    // One Host runs in a process at a time (the providers' callbacks have no context).
    static std::shared_ptr<Host> start();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Ends every session and shuts every provider down.
    void stop();

    uint64_t connect(const Peer& peer, FrameSink sink);
    // Handles one request frame on the calling thread; its answer goes to the sink.
    void handle(uint64_t session, std::span<const uint8_t> frame);
    // The client died or dropped: each of its applications is shut down, its pending
    // completions are dropped.
    void disconnect(uint64_t session);

    uint32_t lineCount() const;
    // The next request id to try (tests of the wrap-around).
    void setNextRequestId(uint32_t id);
    // Outstanding asynchronous requests (for tests).
    size_t pendingRequests() const;

    // The host that the in-process transport of this process uses (none: the socket).
    static void setInProcess(std::shared_ptr<Host> host);
    static std::shared_ptr<Host> inProcess();

    class Impl;

private:
    Host();
    std::unique_ptr<Impl> m_impl;
};

// Whether the generic dialog data block the calling thread is serving came from a privileged
// peer (tapiCallerPrivileged() of libtapi32 answers this).
QLPC_EXPORT bool callerPrivileged();

// The provider list of the registry.
struct ProviderEntry {
    uint32_t id = 0;
    std::string file;
};
QLPC_EXPORT std::vector<ProviderEntry> readProviderList();
// A provider file name the list takes: a bare "X.TSP" (no '/' or '\').
QLPC_EXPORT bool validProviderFile(const std::string& file);

} // namespace platform::tapi
