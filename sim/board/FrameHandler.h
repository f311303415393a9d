#pragma once

// What the application frame hands the commands to: the emulated phones on the line channels
// and the board's own command set on the board channel. The frame calls a handler on the
// board's time line only, one call at a time, without any lock of the frame's held, so a
// handler may post events and trace records from inside a call.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/board/ApplicationFrame.h"
#include "sim/board/FrameRecord.h"

namespace sim::board {

class FirmwareFrame;

struct Answer {
    uint16_t result = frame::kBoardSuccess;
    std::vector<uint8_t> data;
    // How long the firmware takes before the response is queued, on the board's time line.
    int64_t delayNs = 0;
};

// No answer at all: the command is taken and never answered.
using Reply = std::optional<Answer>;

class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // A command on line channel `port` (0-15); `kind` is the record's type (1 or 2).
    virtual Reply onChannelCommand(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data) = 0;
    // A command on the board channel: kind 1 a board command, kind 2 a voice-bus command.
    virtual Reply onBoardCommand(uint16_t kind, uint16_t code, std::span<const uint8_t> data) = 0;
    // The application started on the board (the frame is the one to post events to) or the
    // board was reset.
    virtual void started(FirmwareFrame&, const ApplicationStart&) {}
    virtual void stopped() {}
};

// Answers every command with the board's success and its own data.
class EchoHandler final : public FrameHandler {
public:
    Reply onChannelCommand(unsigned, uint16_t, uint16_t, std::span<const uint8_t> data) override
    {
        return Answer{frame::kBoardSuccess, {data.begin(), data.end()}, 0};
    }
    Reply onBoardCommand(uint16_t, uint16_t, std::span<const uint8_t> data) override
    {
        return Answer{frame::kBoardSuccess, {data.begin(), data.end()}, 0};
    }
};

} // namespace sim::board
