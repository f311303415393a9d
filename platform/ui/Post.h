#pragma once

// How a worker reports to its window: it posts a function that the window's thread runs later,
// never sends (a worker that waited for its window while the window waited for it would
// deadlock). Window logic that is Qt-free takes a `Post`; the Qt side gives one bound to a
// window (UiPost.h), tests give a ManualPost and run what was posted when they choose.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/base/Export.h"

namespace platform::ui {

using Post = std::function<void(std::function<void()>)>;

// Keeps posted functions, from any thread, until run() runs them on the caller's thread.
class QLPC_EXPORT ManualPost {
public:
    Post post();
    void operator()(std::function<void()> work);
    // Runs what was posted so far (and what those post meanwhile); the number run.
    size_t run();
    size_t pending() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};

} // namespace platform::ui
