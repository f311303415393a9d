#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tsp/provider/channel/ChannelLineSide.h"

namespace tsp::provider {

// One message of the event pipe, checked and unpacked: the packet class and the record {event
// code, each data byte as a word} with its count of data words. Null for a message that is no
// packet: under 3 bytes, over 6, a length byte that differs from the bytes read, or a class
// other than call control (1) and DSP (2).
struct ChannelEvent {
    uint8_t klass = 0;
    ChannelRecord record{};
    uint32_t count = 0;
};
std::optional<ChannelEvent> unpackChannelEvent(std::span<const uint8_t> message);

} // namespace tsp::provider
