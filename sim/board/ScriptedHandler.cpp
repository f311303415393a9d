/*
 * Commands for line channels and for the board channel meet in handle(), which records each one
 * and then takes the next scripted reply. Only when the script is empty does the echo setting
 * decide. One lock guards the script, the history and that setting.
 */
#include "sim/board/ScriptedHandler.h"

namespace sim::board {

void ScriptedHandler::push(Reply reply)
{
    std::lock_guard guard(m_lock);
    // Silence is queued as an entry of its own, so it uses up one command and differs from an
    // empty queue.
    if (reply)
        m_replies.push_back({true, std::move(*reply)});
    else
        m_replies.push_back({false, {}});
}

void ScriptedHandler::answer(uint16_t result, std::vector<uint8_t> data, int64_t delayNs)
{
    push(Answer{result, std::move(data), delayNs});
}

void ScriptedHandler::silence() { push(std::nullopt); }

void ScriptedHandler::setEchoWhenEmpty(bool echo)
{
    std::lock_guard guard(m_lock);
    m_echoWhenEmpty = echo;
}

std::vector<HandledCommand> ScriptedHandler::commands() const
{
    std::lock_guard guard(m_lock);
    return m_commands;
}

size_t ScriptedHandler::pendingReplies() const
{
    std::lock_guard guard(m_lock);
    return m_replies.size();
}

Reply ScriptedHandler::onChannelCommand(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data)
{
    return handle(port, kind, code, data);
}

Reply ScriptedHandler::onBoardCommand(uint16_t kind, uint16_t code, std::span<const uint8_t> data)
{
    return handle(frame::kBoardPort, kind, code, data);
}

Reply ScriptedHandler::handle(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data)
{
    std::lock_guard guard(m_lock);
    // Recorded before a reply is chosen, so unanswered commands appear in commands() too. The
    // bytes are copied because the span only borrows them.
    m_commands.push_back({port, kind, code, {data.begin(), data.end()}});
    if (!m_replies.empty()) {
        Scripted next = std::move(m_replies.front());
        m_replies.pop_front();
        if (!next.answers)
            return std::nullopt;
        return std::move(next.answer);
    }
    // With an answer and a silence queued, three commands get the answer, nothing, and then an
    // echo.
    if (!m_echoWhenEmpty)
        return std::nullopt;
    return Answer{frame::kBoardSuccess, {data.begin(), data.end()}, 0};
}

} // namespace sim::board
