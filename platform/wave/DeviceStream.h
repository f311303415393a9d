#pragma once

// The queueing every open device shares: buffers in the order given, one worker thread (the wave
// system's thread) that moves them through the device's port and delivers the messages.

#include "platform/wave/Backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::wave {

class DeviceStream : public std::enable_shared_from_this<DeviceStream> {
public:
    enum class Direction { Out, In };

    DeviceStream(Direction direction, const WaveFormat& format, Notify notify, std::unique_ptr<Port> port);
    ~DeviceStream();

    void begin();
    const WaveFormat& format() const { return m_format; }

    MmResult prepare(WaveHeader& header);
    MmResult unprepare(WaveHeader& header);
    MmResult submit(WaveHeader& header);
    MmResult start();
    MmResult stop();
    MmResult reset();
    MmResult close();
    bool closed() const;

private:
    struct Pending {
        Message message;
        WaveHeader* header;
    };

    void run();
    void deliver(const Pending& pending);
    // Stops the transfer under way and waits until the worker has let go of the port.
    void interruptLocked(std::unique_lock<std::mutex>& lock);
    void finishLocked(WaveHeader* header);
    void waitDeliveredLocked(std::unique_lock<std::mutex>& lock);
    bool onWorker() const { return std::this_thread::get_id() == m_worker.get_id(); }

    const Direction m_direction;
    const WaveFormat m_format;
    const Notify m_notify;
    std::unique_ptr<Port> m_port; // released at close, so the device can be opened again

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<WaveHeader*> m_queue;
    std::deque<Pending> m_messages;
    uint64_t m_posted = 0;
    uint64_t m_delivered = 0;
    uint64_t m_generation = 0;
    uint32_t m_outOffset = 0;
    bool m_transferring = false;
    bool m_interrupting = false;
    bool m_started = false;
    bool m_closing = false;
    bool m_closed = false;
    std::thread m_worker;
};

} // namespace platform::wave
