#pragma once

// What the channel queues need of their device: whether commands may go to the board now, the
// channel areas in board memory, and the bridge to ring.

#include <cstdint>
#include <span>

#include "driver/core/HostInterface.h"

namespace driver::core {

class PLXChip;

class BoardHost {
public:
    virtual ~BoardHost() = default;
    // The application runs and the board's pointers are valid.
    virtual bool commandPathOpen() const = 0;
    // Writes a command record (header at +0, data at +16) into the area at `area` (an offset in
    // board memory); false when the area is not inside the window.
    virtual bool writeCommandRecord(uint32_t area, const tovex_h2b_command_tag& header,
                                    std::span<const uint8_t> data) = 0;
    virtual PLXChip& plxChip() = 0;
    // A cancelled command waits for the board to take it: the device looks again once the
    // bounded wait for the take has passed.
    virtual void watchTake() = 0;
};

} // namespace driver::core
