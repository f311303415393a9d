#pragma once

// Reading the driver's answers to commands and trace waits into the caller's buffers. The
// answers come from the driver and the board (over a socket, from another process): their
// length words are never trusted beyond the bytes that came back and the buffer they go to.

#include <cstdint>
#include <optional>
#include <span>

namespace ntif {

struct CommandAnswer {
    uint16_t result = 0;
    size_t copied = 0;
};

// A TOVEX_RESPONSE: its result word, and as many data bytes as its length word, the bytes
// returned and `capacity` all allow copied to `data`. None when the head is short.
std::optional<CommandAnswer> readCommandAnswer(std::span<const uint8_t> output, uint8_t* data, size_t capacity);

struct TraceAnswer {
    uint16_t recordLength = 0;
    size_t copied = 0;
};

// A TOVEX_TRACE_EVENT: its own data length, and at most that many of its 96 data bytes (and no
// more than came back or `capacity`) copied to `buffer`. None when the head is short.
std::optional<TraceAnswer> readTraceAnswer(std::span<const uint8_t> output, uint8_t* buffer, size_t capacity);

} // namespace ntif
