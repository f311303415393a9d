#pragma once

// The voice host's socket in the driver service: $QLPC_RUNDIR/voice.sock, SOCK_SEQPACKET, owner
// and group only (the device group), each peer checked as the simulator-control socket checks
// its peers. One connection is one session of the host; a closed connection closes its handles.
// The boards' lease is for root, the service's own user or an administrator.
//
// Frames to a connection go out without waiting (the host sends them under its lock, from the
// bus's time line): a peer that leaves its events unread until its socket is full loses its
// connection rather than stalling the boards.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/Result.h"
#include "sim/voicebus/VoiceHost.h"

namespace sim::voicebus {

struct VoiceServerOptions {
    std::string socketPath;     // empty: voiceSocketPath()
    std::optional<gid_t> group; // the socket's group; the process's own when unset
};

class VoiceServer {
public:
    VoiceServer(VoiceHost& host, VoiceServerOptions options = {});
    ~VoiceServer();
    VoiceServer(const VoiceServer&) = delete;
    VoiceServer& operator=(const VoiceServer&) = delete;

    platform::base::Status start();
    void stop();
    const std::string& socketPath() const { return m_path; }

private:
    struct Connection;
    void run();
    bool peerAllowed(int fd) const;

    VoiceHost& m_host;
    VoiceServerOptions m_options;
    std::string m_path;
    int m_listen = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace sim::voicebus
