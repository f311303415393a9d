#pragma once

// Work handed to the device host's loop from any thread (completions from DPCs and work
// items, control calls from the service): a list under a lock and an eventfd the loop polls.
// Once closed, work posted is dropped: completions that arrive after the host stopped find
// nobody to answer.

#include <functional>
#include <mutex>
#include <vector>

namespace platform::kernel::host {

class LoopQueue {
public:
    LoopQueue();
    ~LoopQueue();
    LoopQueue(const LoopQueue&) = delete;
    LoopQueue& operator=(const LoopQueue&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    void post(std::function<void()> work);
    // Queues work without waking the loop: it runs when the loop next wakes, in order with the
    // rest. A loop that sleeps without a time-out (sleepsIdle()) is woken for it all the same.
    void postQuietly(std::function<void()> work);
    // Before a sleep without a time-out: false when work waits (the loop then sleeps a while
    // only); until awake(), quiet work wakes the loop like other work.
    bool sleepsIdle();
    void awake();
    bool hasWork();
    // Takes the work posted so far and clears the descriptor's count.
    std::vector<std::function<void()>> take();
    // Takes the work posted so far and leaves the descriptor alone (the wake-up it may owe
    // still comes, and its take() finds what was posted since).
    std::vector<std::function<void()>> takeQuietly();
    void close();

private:
    int m_fd = -1;
    std::mutex m_lock;
    bool m_closed = false;
    std::vector<std::function<void()>> m_work;
    // Whether the descriptor counts the work queued (quiet work alone leaves it unset).
    bool m_signalled = false;
    bool m_idle = false;
};

} // namespace platform::kernel::host
