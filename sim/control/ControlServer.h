#pragma once

// The simulator-control socket of the driver service ($QLPC_RUNDIR/qlpcsim.sock): owner and
// group only, and each peer checked (root, the service's own user, or a member of the socket's
// group: the device group). Every verb declares its class where it is registered: inspection
// verbs answer every peer let in, verbs that change the machine (hot-plug, self-test results,
// fault injection, what the sets and the PBX do) only root, the service's own user and the
// administrators; anybody else gets AccessDenied. The server holds at most 64 connections, and
// 8 of one user other than root and the service's own; out of descriptors it leaves its
// listener alone for a moment rather than spin. One thread takes one request at a time, in the order they come, and answers each on
// its connection; a verb's handler may take a while (a hot-plug waits for the driver's
// Plug and Play work) since nothing on this socket is on the path of a board request.
//
// The machine's verbs and those of its phone boards and PBX (PhoneVerbs.h) are built in; a later
// layer adds its own with registerVerb() before start().

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/base/ByteWriter.h"
#include "platform/base/Result.h"
#include "sim/control/ControlFrames.h"
#include "sim/control/Machine.h"

namespace sim::control {

// Returns the error of the verb (Success when done) and writes the answer's body.
using VerbHandler = std::function<platform::base::ErrorCode(std::span<const uint8_t> body,
                                                            platform::base::ByteWriter& answer)>;

struct ControlServerOptions {
    std::string socketPath;      // empty: controlSocketPath()
    std::optional<gid_t> group;  // the socket's group; the process's own when unset
    // Who may change the machine besides root and the service's own user: the members of this
    // group, or when unset the administrators (platform::base::isAdministrator).
    std::optional<gid_t> adminGroup;
    // Called after a board was added or removed, before the answer goes out (the daemon lets
    // the driver's Plug and Play work run out and serves the new devices).
    std::function<void()> busChanged;
};

class ControlServer {
public:
    ControlServer(Machine& machine, ControlServerOptions options = {});
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Replaces the handler of a verb (built-in or extension), with the class of its callers.
    void registerVerb(uint16_t verb, VerbClass verbClass, VerbHandler handler);

    platform::base::Status start();
    void stop();
    const std::string& socketPath() const { return m_path; }

    // Runs one request as the socket would for a peer that may change the machine (the loop's
    // own path; tests and fuzzing).
    ControlAnswer handle(const ControlRequest& request) { return handle(request, VerbClass::Administration); }

private:
    struct RegisteredVerb {
        VerbClass verbClass = VerbClass::Administration;
        VerbHandler handler;
    };
    // What a connected peer may call: nothing (turned away), inspection, or everything.
    std::optional<VerbClass> peerClass(int fd, uid_t& uid) const;

    ControlAnswer handle(const ControlRequest& request, VerbClass allowed);
    void run();
    void registerMachineVerbs();

    Machine& m_machine;
    ControlServerOptions m_options;
    std::string m_path;
    std::mutex m_lock;
    std::map<uint16_t, RegisteredVerb> m_verbs;
    int m_listen = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

// $QLPC_RUNDIR/qlpcsim.sock (the run root's default when the variable is unset).
std::string controlSocketPath();

} // namespace sim::control
