#pragma once

// Delivery of a device's messages on its owner's thread: the device queues them here, the
// descriptor is readable while any wait, and the owner runs them with dispatch() (a GUI binds the
// descriptor to its event loop). Messages run in the order the devices sent them.

#include "platform/base/Export.h"
#include "platform/wave/Wave.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::wave {

class QLPC_EXPORT WaveNotifier {
public:
    using Handler = std::function<void(Message, WaveHeader*)>;

    explicit WaveNotifier(Handler handler);
    ~WaveNotifier();
    WaveNotifier(const WaveNotifier&) = delete;
    WaveNotifier& operator=(const WaveNotifier&) = delete;

    // Readable while messages wait.
    int pollFd() const { return m_fd; }
    // Runs the waiting messages; returns how many ran.
    size_t dispatch();
    size_t pending() const;

    // Used by the devices.
    void post(Message message, WaveHeader* header);

private:
    struct Item {
        Message message;
        WaveHeader* header;
    };
    Handler m_handler;
    int m_fd = -1;
    mutable std::mutex m_lock;
    std::deque<Item> m_items;
};

} // namespace platform::wave
