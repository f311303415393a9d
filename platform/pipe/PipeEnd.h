#pragma once

// What both ends of a named pipe do: message reads and writes, plain, overlapped with an event,
// or overlapped with a completion routine; peeking; cancelling; closing.
//
// Messages keep their boundaries: one write is one message, read whole, or in parts with
// MoreData for all but the last part. An empty write sends nothing and succeeds.
//
// Results follow the system's pipe errors, by the state of the end:
//   listening (a server with no client yet)  reads and writes fail with PipeListening
//   connected                                everything works
//   broken (the other end disconnected, closed or died)
//                                            writes fail with BrokenPipe; reads give what was
//                                            still queued, then BrokenPipe
//   disconnected (a server after disconnect())  PipeNotConnected
//   closed                                   InvalidHandle
// Every failure is also the calling thread's last error.
//
// The overlapped forms start the operation and return at once: Success when it is already done
// (its event is set too), IoPending while it runs, or the error that kept it from starting. The
// Ex forms, once started, always report through their routine, in the starting thread's next
// alertable wait. A pending operation holds on to the caller's buffer until it has ended.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/pipe/Overlapped.h"

namespace platform::pipe {

namespace detail {
class Connection;
struct PendingIo;
struct Completion;
} // namespace detail

enum class PipeState : uint8_t { Listening, Connected, Broken, Disconnected, Closed };

struct PeekInfo {
    uint32_t bytesRead = 0;        // copied into the peek buffer
    uint32_t bytesAvailable = 0;   // waiting in all
    uint32_t messageBytesLeft = 0; // of the next message (0: none waiting)
};

class QLPC_EXPORT PipeEnd {
public:
    virtual ~PipeEnd();
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    // Blocks until a message (or the end of the connection) is there.
    base::Result<uint32_t> read(std::span<uint8_t> buffer);
    base::Result<uint32_t> write(std::span<const uint8_t> message);

    base::Status read(std::span<uint8_t> buffer, Overlapped& overlapped);
    base::Status write(std::span<const uint8_t> message, Overlapped& overlapped);
    base::Status readEx(std::span<uint8_t> buffer, Overlapped& overlapped, CompletionRoutine routine);
    base::Status writeEx(std::span<const uint8_t> message, Overlapped& overlapped,
                         CompletionRoutine routine);

    // Looks at the waiting message without taking it; never blocks.
    base::Result<PeekInfo> peek(std::span<uint8_t> buffer = {});

    // Ends every pending operation of this end with OperationAborted.
    base::Status cancelIo();

    // Ends pending operations (OperationAborted) and the connection; the other end sees
    // BrokenPipe. Closing twice is harmless.
    virtual void close();

    PipeState state() const;

protected:
    PipeEnd(bool canRead, bool canWrite, PipeState initial);

    // Called with m_lock held.
    base::ErrorCode stateErrorLocked(bool forRead) const;
    // Ends the current connection's operations with `status` and hands back the connection and
    // the watches to drop once m_lock is released.
    void detachConnectionLocked(base::ErrorCode status, std::shared_ptr<detail::Connection>& connection,
                                std::vector<uint64_t>& watches);
    static void dropWatches(const std::vector<uint64_t>& watches);

    mutable std::mutex m_lock;
    PipeState m_state;
    std::shared_ptr<detail::Connection> m_connection;
    std::vector<std::shared_ptr<detail::PendingIo>> m_pending;

private:
    enum class Direction : bool { Read, Write };

    base::Result<std::shared_ptr<detail::Connection>> usableConnection(Direction direction);
    base::ErrorCode failureAfter(const std::shared_ptr<detail::Connection>& connection, bool peerGone,
                                 base::ErrorCode error);
    base::Status startRead(std::span<uint8_t> buffer, Overlapped& overlapped, CompletionRoutine routine);
    base::Status startWrite(std::span<const uint8_t> message, Overlapped& overlapped,
                            CompletionRoutine routine);
    bool onReadable(const std::shared_ptr<detail::PendingIo>& io);
    bool onWritable(const std::shared_ptr<detail::PendingIo>& io);
    void forgetLocked(const std::shared_ptr<detail::PendingIo>& io);

    const bool m_canRead;
    const bool m_canWrite;
};

} // namespace platform::pipe
