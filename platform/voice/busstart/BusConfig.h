#pragma once

// The voice software's bus configuration "sctscfg": one program a line, as
// "<time slots> <program> <arguments...>". Blank lines and lines starting with '#' say nothing.
// The bus start-up gives each line's program the next <time slots> slots of the bus.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::voice {

inline constexpr uint32_t kMaxLineSlots = 65535;

struct BusLine {
    uint32_t slots = 0;
    std::string program;
    std::vector<std::string> arguments;
};

// None for a line that says nothing or cannot be read (its count is not a number up to
// kMaxLineSlots, or it names no program).
std::optional<BusLine> parseBusLine(std::string_view line);

struct BusConfig {
    std::vector<BusLine> lines;
    std::vector<size_t> badLines; // 1-based numbers of lines that could not be read
};

BusConfig parseBusConfig(std::string_view contents);

} // namespace platform::voice
