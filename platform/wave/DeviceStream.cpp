/*
 * Moves queued buffers through a port on one worker thread and delivers the messages that result.
 * Callers and the worker share the queue, the messages and the counters under m_lock, and wake
 * each other through m_changed; the worker gives up the lock around a transfer and a notification,
 * so both may block or call back in. stop() and reset() first get the worker out of the port and
 * then take buffers back. close() refuses while buffers are queued, so a reset() comes before it.
 */
#include "platform/wave/DeviceStream.h"

#include "platform/wave/WaveNotifier.h"

namespace platform::wave {

namespace {
// Larger buffers than any device maps in one piece.
constexpr uint32_t kMaxBufferBytes = 16u << 20;
} // namespace

DeviceStream::DeviceStream(Direction direction, const WaveFormat& format, Notify notify, std::unique_ptr<Port> port)
    : m_direction(direction), m_format(format), m_notify(std::move(notify)), m_port(std::move(port))
{
}

DeviceStream::~DeviceStream()
{
    // After close() the thread is joined and the port released, so this body runs just for a
    // stream dropped while still open.
    if (m_worker.joinable() && m_port) {
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
        }
        m_port->abort();
        m_changed.notify_all();
        if (onWorker())
            m_worker.detach();
        else
            m_worker.join();
    }
}

void DeviceStream::begin()
{
    {
        std::lock_guard lock(m_lock);
        // Queued before the thread exists, so the open message is the first one delivered.
        m_messages.push_back({m_direction == Direction::Out ? Message::OutOpen : Message::InOpen, nullptr});
        ++m_posted;
    }
    m_worker = std::thread([this] { run(); });
}

bool DeviceStream::closed() const
{
    std::lock_guard lock(m_lock);
    return m_closing || m_closed;
}

MmResult DeviceStream::prepare(WaveHeader& header)
{
    if (!header.data || header.bufferLength == 0)
        return kInvalidParameter;
    if (header.bufferLength > kMaxBufferBytes)
        return kNoMemory;
    std::lock_guard lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    header.flags |= kHeaderPrepared;
    return kNoError;
}

MmResult DeviceStream::unprepare(WaveHeader& header)
{
    std::lock_guard lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    // The worker may still read or fill the data of a queued buffer.
    if (header.flags & kHeaderInQueue)
        return kStillPlaying;
    header.flags &= ~kHeaderPrepared;
    return kNoError;
}

MmResult DeviceStream::submit(WaveHeader& header)
{
    std::lock_guard lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    if (!(header.flags & kHeaderPrepared))
        return kUnprepared;
    // Keeps one header from standing in the queue twice.
    if (header.flags & kHeaderInQueue)
        return kStillPlaying;
    header.flags = (header.flags | kHeaderInQueue) & ~kHeaderDone;
    // run() uses bytesRecorded as the write offset, so a reused header must start at 0.
    if (m_direction == Direction::In)
        header.bytesRecorded = 0;
    m_queue.push_back(&header);
    m_changed.notify_all();
    return kNoError;
}

MmResult DeviceStream::start()
{
    std::lock_guard lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    // Matters to the In direction; run() plays Out buffers without it.
    m_started = true;
    m_changed.notify_all();
    return kNoError;
}

void DeviceStream::interruptLocked(std::unique_lock<std::mutex>& lock)
{
    // The worker noted the old value before its transfer. Seeing another one, it records what was
    // moved but leaves even a full buffer for the caller to finish.
    ++m_generation;
    // The worker starts no new transfer until this caller is done with the queue.
    m_interrupting = true;
    m_port->abort();
    // On the worker itself no transfer can be under way, and waiting would hang.
    if (!onWorker())
        m_changed.wait(lock, [this] { return !m_transferring; });
    // Not before the transfer has returned: a blocked one could otherwise miss the abort.
    m_port->resume();
    m_interrupting = false;
}

// Leaves the queue alone; the caller pops the header.
void DeviceStream::finishLocked(WaveHeader* header)
{
    header->flags = (header->flags | kHeaderDone) & ~kHeaderInQueue;
    m_messages.push_back({m_direction == Direction::Out ? Message::OutDone : Message::InData, header});
    ++m_posted;
}

void DeviceStream::waitDeliveredLocked(std::unique_lock<std::mutex>& lock)
{
    m_changed.notify_all();
    if (onWorker())
        return; // from inside a notification: the worker delivers them once it returns
    // A fixed target: with 5 posted and 3 delivered the wait ends at 5, whatever is posted later.
    const uint64_t target = m_posted;
    m_changed.wait(lock, [&] { return m_delivered >= target; });
}

MmResult DeviceStream::stop()
{
    std::unique_lock lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    if (!m_started)
        return kNoError;
    m_started = false;
    interruptLocked(lock);
    // The buffer being filled comes back with what it holds; the others wait for the next start.
    if (!m_queue.empty() && m_queue.front()->bytesRecorded > 0) {
        finishLocked(m_queue.front());
        m_queue.pop_front();
    }
    waitDeliveredLocked(lock);
    return kNoError;
}

MmResult DeviceStream::reset()
{
    std::unique_lock lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    m_started = false;
    interruptLocked(lock);
    while (!m_queue.empty()) {
        finishLocked(m_queue.front());
        m_queue.pop_front();
    }
    // The offset belongs to the front buffer, and that one is gone.
    m_outOffset = 0;
    waitDeliveredLocked(lock);
    return kNoError;
}

MmResult DeviceStream::close()
{
    std::unique_lock lock(m_lock);
    if (m_closing)
        return kInvalidHandle;
    if (!m_queue.empty())
        return kStillPlaying;
    // The worker cannot join itself from inside a notification.
    if (onWorker())
        return kHandleBusy;
    m_closing = true;
    // Posted under the same lock that sets m_closing; run() empties the messages before it looks
    // at the flag, so this one still goes out.
    m_messages.push_back({m_direction == Direction::Out ? Message::OutClose : Message::InClose, nullptr});
    ++m_posted;
    m_port->abort();
    m_changed.notify_all();
    // The worker needs the lock to deliver and leave.
    lock.unlock();
    m_worker.join();
    m_port.reset();
    lock.lock();
    m_closed = true;
    return kNoError;
}

void DeviceStream::deliver(const Pending& pending)
{
    if (m_notify.function)
        m_notify.function(pending.message, pending.header);
    else if (m_notify.notifier)
        m_notify.notifier->post(pending.message, pending.header);
}

void DeviceStream::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (!m_messages.empty()) {
            const Pending pending = m_messages.front();
            m_messages.pop_front();
            lock.unlock();
            deliver(pending);
            lock.lock();
            // Counted after the notification has returned, so waitDeliveredLocked() also waits for
            // the callback to end.
            ++m_delivered;
            m_changed.notify_all();
            continue;
        }
        if (m_closing)
            return;
        const bool moving = !m_interrupting && !m_queue.empty() && (m_direction == Direction::Out || m_started);
        if (!moving) {
            // Any wake-up will do, as the loop checks everything again.
            m_changed.wait(lock);
            continue;
        }
        WaveHeader* header = m_queue.front();
        const uint64_t generation = m_generation;
        const uint32_t done = m_direction == Direction::Out ? m_outOffset : header->bytesRecorded;
        m_transferring = true;
        lock.unlock();
        const size_t moved = m_port->transfer(header->data + done, header->bufferLength - done);
        lock.lock();
        // The lock stays held through the bookkeeping below, so a waiting stop or reset sees the
        // final offsets.
        m_transferring = false;
        m_changed.notify_all();
        // A reset or stop waits for this transfer before it takes the buffers back, so what
        // was moved still counts (recorded bytes are not lost); finishing is theirs then.
        if (m_queue.empty() || m_queue.front() != header)
            continue;
        const uint32_t now = done + static_cast<uint32_t>(moved);
        if (m_direction == Direction::Out)
            m_outOffset = now;
        else
            header->bytesRecorded = now;
        // A short transfer leaves the buffer in front: 600 of 1000 bytes moved means the next
        // round asks for 400 at offset 600.
        if (generation == m_generation && now >= header->bufferLength) {
            m_queue.pop_front();
            m_outOffset = 0;
            finishLocked(header);
        }
    }
}

} // namespace platform::wave
