/*
 * Turns one message of the event pipe into the fixed-size record that the line is given.
 */
#include "tsp/provider/channel/ChannelEvent.h"

#include "tsp/tsdi/Packet.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider {

std::optional<ChannelEvent> unpackChannelEvent(std::span<const uint8_t> message)
{
    auto packet = tsp::tsdi::Packet::parse(message);
    if (!packet || packet->length() != message.size() ||
        (packet->klass() != TSDI_CC_EVENT && packet->klass() != TSDI_DSP_EVENT))
        return std::nullopt;
    ChannelEvent event;
    event.klass = packet->klass();
    event.record[0] = packet->code();
    const auto data = packet->data();
    // The record has room for the code and six data bytes; count still tells how many the packet
    // held.
    for (size_t i = 0; i < data.size() && i + 1 < event.record.size(); ++i)
        event.record[i + 1] = data[i];
    event.count = static_cast<uint32_t>(data.size());
    return event;
}

} // namespace tsp::provider
