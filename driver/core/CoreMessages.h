#pragma once

// Error-log codes the driver core posts itself (facility 7, beside the start-ups' codes of the
// driver's message table).

#include <cstdint>

namespace driver::core {

// A channel's board did not take a command within the bounded wait: "%1: channel %2 ...".
constexpr uint32_t kMessageCommandNotTaken = 0xC007000B;
// A stop of a channel's wait or a clear of its ring from another file than the one that armed
// the channel (its event waiter or ring initialisation): "Channel %2 of %1: %3 ...".
constexpr uint32_t kMessageForeignChannelControl = 0x4007000C;
// A start-up message the board had posted before a reset was read only once the reset had
// begun, so it is no answer to it and is dropped: "A start-up message of %1 ... (code %2) ...".
constexpr uint32_t kMessageStaleInitEvent = 0x4007000D;
// What every entry of the driver carries in its unique-value field.
constexpr uint32_t kErrorLogUniqueValue = 1;

} // namespace driver::core
