/*
 * Runs one detached thread that polls a wake descriptor and every watched descriptor, and calls
 * the handler of each one that is ready. watch() and unwatch() change the map under m_lock and
 * then write to the wake descriptor, so a poll already under way starts over with the new set.
 * Handlers run without m_lock, and m_running names the current one so that unwatch() can wait for
 * it.
 */
#include "platform/pipe/IoService.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::pipe::detail {

IoService& IoService::instance()
{
    // Never destroyed: pipe ends may still be closing while the process's statics go away.
    static IoService* const service = new IoService;
    return *service;
}

IoService::IoService()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread([this] { run(); });
    m_threadId = thread.get_id();
    thread.detach();
}

uint64_t IoService::watch(int fd, short events, Handler handler)
{
    uint64_t id;
    {
        std::lock_guard guard(m_lock);
        id = m_nextId++;
        m_watches.emplace(id, Watch{fd, events, std::make_shared<Handler>(std::move(handler))});
    }
    wake();
    return id;
}

void IoService::unwatch(uint64_t id)
{
    // Ids start at 1, so 0 stands for "no watch" and callers may pass it freely.
    if (id == 0)
        return;
    std::unique_lock guard(m_lock);
    m_watches.erase(id);
    // On the I/O thread itself the wait would be for the handler that is making this call, and
    // would never end.
    if (std::this_thread::get_id() != m_threadId)
        m_handlerDone.wait(guard, [&] { return m_running != id; });
    guard.unlock();
    wake();
}

void IoService::wake()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void IoService::run()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;) {
        fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        ids.assign(1, 0);
        {
            std::lock_guard guard(m_lock);
            for (const auto& [id, watch] : m_watches) {
                fds.push_back(pollfd{watch.fd, watch.events, 0});
                ids.push_back(id);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue; // EINTR
        if (fds[0].revents) {
            uint64_t count;
            // Reading sets the counter back to zero; left unread, it would make every later poll
            // return at once.
            [[maybe_unused]] ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
        }
        // Ids only grow, so handlers of one descriptor run in the order their operations started.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            std::shared_ptr<Handler> handler;
            {
                std::lock_guard guard(m_lock);
                // Looked up again because a handler earlier in this round, or another thread, may
                // have removed the watch since the poll.
                auto found = m_watches.find(ids[i]);
                if (found == m_watches.end())
                    continue;
                // This copy keeps the handler alive if unwatch() erases its map entry during the
                // call.
                handler = found->second.handler;
                m_running = ids[i];
            }
            bool keep = (*handler)(fds[i].revents);
            {
                std::lock_guard guard(m_lock);
                m_running = 0;
                if (!keep)
                    m_watches.erase(ids[i]);
            }
            m_handlerDone.notify_all();
        }
    }
}

} // namespace platform::pipe::detail
