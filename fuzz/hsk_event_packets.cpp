// The event thread's rules over any integration, flags and stream of native events: every packet
// they make reads back through the packet view whole (length 3-6, equal to its length byte).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tsp/tsdi/EventRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint16_t integration = static_cast<uint16_t>(data[0] | (data[1] << 8));
    tsp::tsdi::EventFlags flags;
    flags.offHookAwaited = data[2] & 1;
    flags.onHookIgnored = data[2] & 2;
    flags.blocked = data[2] & 4;
    for (size_t at = 3; at + 6 <= size; at += 6) {
        const uint16_t result = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        const uint16_t code = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
        const uint16_t datum = static_cast<uint16_t>(data[at + 4] | (data[at + 5] << 8));
        if (result != 101)
            continue; // only a delivered event is translated
        const tsp::tsdi::EventTranslation t = tsp::tsdi::translateEvent(integration, flags, code, datum);
        if (t.action == tsp::tsdi::EventAction::OffHookSeen)
            flags.offHookAwaited = false;
        if (t.action != tsp::tsdi::EventAction::Send)
            continue;
        auto packet = tsp::tsdi::Packet::parse(t.packet.bytes());
        if (!packet || packet->length() < 3 || packet->length() > 6 || packet->length() != t.packet.bytes()[1])
            std::abort();
        (void)tsp::tsdi::packetName(*packet);
    }
    return 0;
}
