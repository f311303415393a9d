#pragma once

// Internal to the socket transport: one open of a device, as one connection to the device's
// socket. A reader thread takes the service's frames and completes the requests they answer;
// senders write whole frames from their own threads (a seqpacket message goes out whole).
// A caller waiting on its request's record (Overlapped::wait) reads the frames itself while it
// waits, sparing the hand-over from the reader, which stands aside meanwhile; one frame is
// received and handled at a time, by whichever thread holds the read role. A reader that found
// callers reading stays aside, not woken by the answers they read, until a request whose record
// has an event or a routine (and its caller does not wait on it: Overlapped::setWaitedOn) is sent,
// the last caller leaves with requests still pending, the connection ends, or 5 ms have passed
// (so a request with neither, whose record is only polled, may be seen that much later).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/Result.h"
#include "platform/device/Frames.h"
#include "platform/device/Overlapped.h"

namespace platform::device::detail {

struct OverlappedState;

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    // Connects to the socket at `path` and opens `name` there.
    static base::Result<std::shared_ptr<ClientConnection>> open(const std::string& path, std::string_view name);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    base::Status ioctl(bool internal, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                       uint64_t thread, Overlapped& overlapped);
    base::Status read(uint32_t key, uint32_t length, uint64_t thread, Overlapped& overlapped);
    base::Status write(uint32_t key, std::span<const uint8_t> bytes, uint64_t thread, Overlapped& overlapped);
    base::Status cancelThread(uint64_t thread);
    // Closes the handle at the service and waits for its cleanup, then ends the connection.
    // Requests the driver still held by then complete with STATUS_CANCELLED.
    void close();

    // The service went away (or the connection broke) before this side closed it.
    bool lost() const;
    bool onReaderThread() const { return std::this_thread::get_id() == m_reader.get_id(); }
    // On the reader, or on a caller handling this connection's frames (a completion routine).
    bool handlingFrames() const;
    // The record's own wait: handles the service's frames on this thread until the request of
    // `generation` completed or `timeoutMs` ran out; returns early where it cannot read here
    // (the reader's thread, a frame handler waiting, a connection going away).
    void waitHere(OverlappedState& state, uint64_t generation, uint32_t timeoutMs);

private:
    struct Pending {
        std::shared_ptr<OverlappedState> state;
        uint64_t generation = 0;
    };

    explicit ClientConnection(int fd) : m_fd(fd) {}
    // Registers the record's new request, then sends the frame `make` builds for its id.
    template<typename MakeFrame>
    base::Status submit(Overlapped& overlapped, MakeFrame make);
    base::Status send(const Frame& frame);
    // Ends when the service goes (every pending request then completes with
    // STATUS_DEVICE_DOES_NOT_EXIST) or this side shuts the connection down.
    void readLoop();
    // Brings a parked reader back to the socket (under m_lock).
    void serveLocked();
    // Handles one received frame; false for a frame the service never sends.
    bool handleFrame(std::span<const uint8_t> bytes);
    void lose();
    void completeAll(uint32_t status);

    const int m_fd;
    uint64_t m_remote = 0;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_nextRequest = 0;
    std::map<uint64_t, Pending> m_pending;
    // Written under m_lock; read without it by lost().
    std::atomic<bool> m_lost{false};
    bool m_closeAnswered = false;
    std::atomic<bool> m_shutDown{false};
    // Held to receive one frame and handle it.
    std::mutex m_readLock;
    // Callers in waitHere (under m_lock). The reader, woken by a frame while there were any,
    // stands aside (parked) on m_readerTurn until serveLocked() or a little while.
    int m_callersReading = 0;
    bool m_readerParked = false;
    bool m_serveNow = false;
    std::condition_variable m_readerTurn;
};

} // namespace platform::device::detail
