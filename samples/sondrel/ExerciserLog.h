#pragma once

// The exerciser's log. Any thread appends whole lines (formatted by the system's printf rules,
// or verbatim); they wait in a queue under the log's lock and reach the window only on the
// window's thread, in queue order, through the window's Post: no worker ever touches the log's
// control, so a worker never waits for the window while the window waits for it. The window's
// side keeps the last 500 lines, as its control shows them.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Format.h"
#include "platform/ui/Post.h"

namespace sondrel {

class ExerciserLog {
public:
    static constexpr size_t kKeptLines = 500;

    // Lines reach `show` (the window's control) on the thread that runs what `post` posts.
    using Show = std::function<void(const std::vector<std::string>& lines)>;

    explicit ExerciserLog(platform::ui::Post post = {});

    // Binds the window: its post and its control. Until then lines only queue.
    void bind(platform::ui::Post post, Show show);

    template<typename... Ts>
    void append(std::string_view format, const Ts&... args)
    {
        appendVerbatim(platform::base::formatText(format, args...));
    }
    // A line shown exactly as given (an echoed macro line is never a format).
    void appendVerbatim(std::string line);
    void appendLines(const std::vector<std::string>& lines);

    // --- the window's thread -------------------------------------------------------------------
    // Moves the queued lines into the kept ones and shows them.
    void deliver();
    // Empties the kept lines and the queue.
    void clear();
    const std::deque<std::string>& lines() const { return m_lines; }
    bool empty() const { return m_lines.empty(); }
    // The log's text as the control held it on the original: every line ended by "\r\n".
    std::string text() const;

private:
    std::mutex m_lock;
    std::vector<std::string> m_queue;
    platform::ui::Post m_post;
    Show m_show;
    std::deque<std::string> m_lines;
};

} // namespace sondrel
