#pragma once

// The owner thread of the wave classes' windows in a test: the test's own thread, which runs the
// windows' messages and the posted work when the test pumps.

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Post.h"
#include "samples/brovic/wave/WaveWindow.h"

namespace brovic::testing {

class WaveTestOwner {
public:
    struct Watched {
        int fd;
        std::function<void()> onReady;
    };

    // Runs the windows whose descriptors are ready (waiting up to `waitMs` for one); the number run.
    size_t dispatchReady(int waitMs = 0)
    {
        std::vector<std::shared_ptr<Watched>> live;
        std::vector<pollfd> fds;
        for (auto& weak : m_watched)
            if (auto w = weak.lock()) {
                live.push_back(w);
                fds.push_back({w->fd, POLLIN, 0});
            }
        if (fds.empty() || ::poll(fds.data(), fds.size(), waitMs) <= 0)
            return 0;
        size_t ran = 0;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) {
                live[i]->onReady();
                ++ran;
            }
        return ran;
    }
    size_t runPosted() { return m_posts.run(); }
    size_t posted() const { return m_posts.pending(); }

    // The owner thread's loop until `done` holds (false after 10 s of real time).
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            dispatchReady(20);
            runPosted();
        }
        return true;
    }

    WaveOwner& owner() { return m_owner; }

private:
    std::vector<std::weak_ptr<Watched>> m_watched;
    platform::ui::ManualPost m_posts;
    WaveOwner m_owner{[this](int fd, std::function<void()> onReady) {
                          auto watched = std::make_shared<Watched>(Watched{fd, std::move(onReady)});
                          m_watched.push_back(watched);
                          return std::shared_ptr<void>(watched);
                      },
                      m_posts.post()};
};

} // namespace brovic::testing
