#pragma once

// Workers report to their window by posting: UiPost queues a function, from any thread, to the
// thread of the window it was made for, and drops it when the window is gone by then. Posts
// from one thread arrive in the order they were made.
//
// waitWhilePumping is the one way the window's thread waits for a worker: a local event loop
// that runs posted work and paints, but holds the user's input back until the wait ends, so a
// command handler is never entered again meanwhile.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/base/Export.h"
#include "platform/ui/Post.h"

namespace platform::ui {

class QLPC_EXPORT UiPost {
public:
    // Bound to `window` (any QObject on the thread that must run the work).
    explicit UiPost(QObject* window);
    ~UiPost();
    UiPost(const UiPost&) = delete;
    UiPost& operator=(const UiPost&) = delete;

    void operator()(std::function<void()> work) const;
    // A Post for Qt-free logic; it stays valid (and drops its work) after the window and this
    // object are gone.
    Post post() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Serves posted events, timers and painting (not user input) until `done` holds or the
// time-out passes; whether `done` held.
QLPC_EXPORT bool waitWhilePumping(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace platform::ui
