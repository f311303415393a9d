#pragma once

// scqlpc's command line: 8 or 10 arguments in pairs, "-<letter>" then its value:
//   -a n   accepted and not used      -b n   first time slot
//   -c n   number of time slots       -f n   bus clock speed, 0 or 1
//   -e file  the file the result line is appended to
// -b, -c and -f must each be given exactly once; numbers are decimal digits only, at most
// kMaxArgumentValue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools::busslots {

inline constexpr int64_t kMaxArgumentValue = 65535;
inline constexpr int64_t kSlotsPerSpeedStep = 1024;

struct SlotRequest {
    uint32_t firstSlot = 0;
    uint32_t slotCount = 0;
    uint32_t busSpeed = 0;
};

struct SlotArguments {
    std::optional<SlotRequest> request; // none when the command line is refused
    std::string message;                // the result line of a refusal
    std::optional<std::string> resultFile;
};

SlotArguments parseSlotArguments(const std::vector<std::string>& arguments);

} // namespace tools::busslots
