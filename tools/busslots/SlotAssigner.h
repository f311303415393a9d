#pragma once

// scqlpc's work: give every channel its transmit time slot on the voice bus, in channel order
// from the first slot; a KWMR channel's second direction gets a slot of the range after all the
// first ones. The outcome is one result line, which goes to the result file the bus start-up
// named.

#include <string>
#include <vector>

#include "tools/busslots/NativeApi.h"
#include "tools/busslots/SlotArguments.h"

namespace tools::busslots {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The bearer of a channel's own voice and of a KWMR channel's second direction.
inline constexpr USHORT_T kVoiceBearer = 0;
inline constexpr USHORT_T kSecondBearer = 3;

struct AssignOutcome {
    int exitCode = kExitFailure;
    std::string resultLine;
};

// Steps 1 to 6 over the API; the command line is checked before the system is started.
AssignOutcome assignSlots(NativeApi& api, const std::vector<std::string>& arguments);

// The whole program: assigns, then appends the result line to the result file.
int runSlotAssigner(NativeApi& api, const std::vector<std::string>& arguments, std::string* resultLine = nullptr);

} // namespace tools::busslots
