#include "samples/sondrel/ExerciserLog.h"

namespace sondrel {

ExerciserLog::ExerciserLog(platform::ui::Post post) : m_post(std::move(post)) {}

void ExerciserLog::bind(platform::ui::Post post, Show show)
{
    bool pending = false;
    {
        std::lock_guard guard(m_lock);
        m_post = std::move(post);
        m_show = std::move(show);
        pending = !m_queue.empty();
    }
    if (pending)
        deliver();
}

void ExerciserLog::appendVerbatim(std::string line)
{
    appendLines({std::move(line)});
}

void ExerciserLog::appendLines(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    platform::ui::Post post;
    {
        std::lock_guard guard(m_lock);
        const bool wasEmpty = m_queue.empty();
        m_queue.insert(m_queue.end(), lines.begin(), lines.end());
        // One delivery per batch: lines that come while one is on its way go with it.
        if (wasEmpty)
            post = m_post;
    }
    if (post)
        post([this] { deliver(); });
}

void ExerciserLog::deliver()
{
    std::vector<std::string> lines;
    Show show;
    {
        std::lock_guard guard(m_lock);
        lines.swap(m_queue);
        show = m_show;
    }
    if (lines.empty())
        return;
    for (auto& line : lines)
        m_lines.push_back(line);
    while (m_lines.size() > kKeptLines)
        m_lines.pop_front();
    if (show)
        show(lines);
}

void ExerciserLog::clear()
{
    {
        std::lock_guard guard(m_lock);
        m_queue.clear();
    }
    m_lines.clear();
}

std::string ExerciserLog::text() const
{
    std::string text;
    for (const auto& line : m_lines)
        text += line + "\r\n";
    return text;
}

} // namespace sondrel
