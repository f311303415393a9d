#pragma once

// A handler for tests: it answers from a queue of canned replies (an answer, a late answer, or
// none) and remembers every command it was given. With the queue empty it echoes, or stays
// silent when told to. Thread-safe: a test may script it while a free-running board calls it.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/board/FrameHandler.h"

namespace sim::board {

struct HandledCommand {
    unsigned port = 0; // frame::kBoardPort for the board channel
    uint16_t kind = 0;
    uint16_t code = 0;
    std::vector<uint8_t> data;
    bool operator==(const HandledCommand&) const = default;
};

class ScriptedHandler final : public FrameHandler {
public:
    // The next command gets this reply (std::nullopt: no answer).
    void push(Reply reply);
    void answer(uint16_t result, std::vector<uint8_t> data = {}, int64_t delayNs = 0);
    void silence(); // the next command goes unanswered
    // What an unscripted command gets: an echo (the default) or nothing.
    void setEchoWhenEmpty(bool echo);

    std::vector<HandledCommand> commands() const;
    size_t pendingReplies() const;

    Reply onChannelCommand(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data) override;
    Reply onBoardCommand(uint16_t kind, uint16_t code, std::span<const uint8_t> data) override;

private:
    Reply handle(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data);

    struct Scripted {
        bool answers = true;
        Answer answer;
    };

    mutable std::mutex m_lock;
    std::deque<Scripted> m_replies;
    std::vector<HandledCommand> m_commands;
    bool m_echoWhenEmpty = true;
};

} // namespace sim::board
