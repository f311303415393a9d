#pragma once

// What a port monitor makes of each ql_get_event: the line for a result other than an event or a
// time-out, and for each event code its name, the row's label changes and whether it reads the
// display or stops the row's playing bearer.

#include <cstdint>
#include <optional>
#include <string>

namespace ondara {

// The event-list line of a ql_get_event result; none for QL_OK and QL_QUEUE_EMPTY.
std::optional<std::string> resultLine(int result, unsigned channel);

struct EventEntry {
    uint32_t code = 0;
    const char* name = nullptr;
    const char* hook = nullptr;   // the hook label's new text, or null
    const char* voice = nullptr;  // the voice label's new text, or null
    bool stopsPlaying = false;    // when this row's bearer plays
    bool readsDisplay = false;
};

// The table's entry for an event code, null for a code the monitor does not handle.
const EventEntry* findEvent(uint32_t code);

// "<name> event: chan = %u", or "Unhandled event: chan = %u  event %x".
std::string eventLine(uint32_t code, unsigned channel);

} // namespace ondara
