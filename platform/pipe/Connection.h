#pragma once

// Internal to platform_pipe: one connected SOCK_SEQPACKET socket and the message reading that
// gives the system's message-mode semantics on it.
//
// A seqpacket receive into a buffer that is too small drops the rest of the message; a message
// pipe instead returns MoreData and keeps the rest for the next read. Every receive therefore
// lands what does not fit the caller's buffer in a spill buffer as large as the largest message
// the layer lets a writer send, and the next reads drain that rest first.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/Error.h"

namespace platform::pipe::detail {

// The largest message a pipe carries. Larger writes fail with InvalidParameter.
constexpr size_t kMaxMessageBytes = 64 * 1024;

enum class Blocking : bool { No, Yes };

struct ReadOutcome {
    base::ErrorCode error = base::ErrorCode::Success; // MoreData: the buffer was filled
    uint32_t bytes = 0;
    bool wouldBlock = false;
    bool peerGone = false; // end of stream: the other end disconnected or closed
};

struct PeekOutcome {
    base::ErrorCode error = base::ErrorCode::Success;
    uint32_t bytesRead = 0;
    uint32_t bytesAvailable = 0;
    uint32_t messageBytesLeft = 0;
    bool peerGone = false;
};

struct WriteOutcome {
    base::ErrorCode error = base::ErrorCode::Success;
    uint32_t bytes = 0;
    bool wouldBlock = false;
    bool peerGone = false;
};

class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return m_fd; }

    // Reads one message, or the next part of one. With Blocking::Yes waits for a message; a
    // reader blocked here is woken by shutdown().
    ReadOutcome read(std::span<uint8_t> buffer, Blocking blocking);
    // As read(), but only when no other reader is inside read(); wouldBlock otherwise.
    ReadOutcome tryRead(std::span<uint8_t> buffer);
    PeekOutcome peek(std::span<uint8_t> buffer);
    WriteOutcome write(std::span<const uint8_t> message, Blocking blocking);

    // Ends the connection for both sides now, whoever still holds it.
    void shutdown();

private:
    ReadOutcome readLocked(std::span<uint8_t> buffer, Blocking blocking);

    const int m_fd;
    // One reader at a time: the rest of a message must go out in order.
    std::mutex m_readLock;
    std::vector<uint8_t> m_spill;
    std::vector<uint8_t> m_rest;
    size_t m_restOffset = 0;
};

} // namespace platform::pipe::detail
