#pragma once

// Internal to platform_pipe: the process's one pipe I/O thread.
//
// Overlapped pipe operations need somebody to notice when a client arrives or a message comes in
// while the thread that started them is busy elsewhere; this thread polls the descriptors that
// pending operations and listening pipes watch and calls their handlers. A handler runs on the
// I/O thread, must not block, and returns whether it still wants its descriptor watched.

#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::pipe::detail {

class IoService {
public:
    using Handler = std::function<bool(short revents)>;

    // Started on first use; lives as long as the process.
    static IoService& instance();

    // Never blocks on a running handler, so it may be called with a pipe end's lock held.
    uint64_t watch(int fd, short events, Handler handler);
    // Once this returns the handler is not running and will not run again (called from the
    // handler itself, it only stops further calls). Never call it holding a lock the handler takes.
    void unwatch(uint64_t id);

private:
    IoService();
    void run();
    void wake();

    struct Watch {
        int fd;
        short events;
        std::shared_ptr<Handler> handler;
    };

    std::mutex m_lock;
    std::condition_variable m_handlerDone;
    std::map<uint64_t, Watch> m_watches;
    uint64_t m_nextId = 1;
    uint64_t m_running = 0;
    int m_wakeFd = -1;
    std::thread::id m_threadId;
};

} // namespace platform::pipe::detail
