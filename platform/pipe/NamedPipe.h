#pragma once

// The server end of a named pipe: one instance, message type and message read mode.
//
// create() makes the pipe "\\.\pipe\NAME" (see PipeName.h); a second create of a name that a live
// server holds, in this process or another, fails with PipeBusy, while the socket file a dead
// server left behind is replaced. From creation the pipe listens: a client may open it at once,
// whether or not connect() has been called, and the pipe is then connected. Further clients find
// it busy until the server has disconnected the first and listens again with connect().
//
// Liveness is a lock the server holds on a file in its user's own lock folder, so it ends with
// the process and never rests on a guess from a process id, and no other user can hold it.
//
// Who may connect: root, the server's own user, and the members of the pipe's group (the one
// PipeOptions names, else the server's own group), checked against each client's credentials as
// it arrives as well as by the socket file's mode and group.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe/PipeEnd.h"

namespace platform::pipe {

enum class PipeDirection : uint8_t {
    Inbound,  // the client writes, the server reads
    Outbound, // the server writes, the client reads
    Duplex,
};

struct PipeOptions {
    PipeDirection direction = PipeDirection::Duplex;
    // Kept as the system's callers give them; the sockets size their own buffers.
    uint32_t outBufferSize = 0;
    uint32_t inBufferSize = 0;
    uint32_t defaultTimeoutMs = 0;
    // The group whose members may connect besides root and the server's user (the server's own
    // group when unset), and the socket file's mode.
    std::optional<gid_t> group;
    mode_t mode = 0660;
};

class QLPC_EXPORT NamedPipe final : public PipeEnd {
public:
    static base::Result<std::shared_ptr<NamedPipe>> create(std::string_view name,
                                                          const PipeOptions& options = {});
    ~NamedPipe() override;

    // Waits for a client, overlapped: IoPending until one arrives, then the operation ends with
    // Success and the record's event is set. PipeConnected when a client is already there (the
    // event is left alone, as the system does), NoData while the last client's connection is
    // broken and not yet disconnected. After disconnect() this is what makes the pipe listen again.
    base::Status connect(Overlapped& overlapped);
    // The same, waiting until a client has arrived.
    base::Status connect();

    // Ends the connection with the current client (it sees BrokenPipe) and stops listening until
    // the next connect(); pending operations end with PipeNotConnected.
    base::Status disconnect();

    void close() override;

    const std::string& name() const { return m_name; }
    const PipeOptions& options() const { return m_options; }

private:
    NamedPipe(std::string name, const PipeOptions& options);
    bool onClientArrives();
    bool mayConnect(int fd) const;

    const std::string m_name;
    const PipeOptions m_options;
    std::string m_socketPath;
    int m_listenFd = -1;
    std::vector<int> m_lockFds; // the name's lock, in each of the user's lock folders
    uint64_t m_listenWatch = 0;
};

} // namespace platform::pipe
