#pragma once

// The voice software's bus configuration file "sctscfg": one program a line, as
// "<time slots> <program> <arguments...>". The loader keeps exactly one line for scqlpc: every
// earlier one is dropped, whatever folder its program was named in, and every other line is
// kept as it was.

#include <string>
#include <string_view>

namespace tools::load {

inline constexpr std::string_view kSctsConfigName = "sctscfg";
inline constexpr std::string_view kSlotAssignerProgram = "scqlpc.exe";

// Whether the line's program (its second field) is scqlpc, with or without ".exe", in any case
// and in any folder.
bool isSlotAssignerLine(std::string_view line);

// The file's new contents: the old lines without scqlpc's, then `registration` as the last line.
std::string rewriteSctsConfig(std::string_view contents, std::string_view registration);

// "<slots> scqlpc.exe -a 0 -f <speed>".
std::string slotAssignerLine(uint32_t timeSlots, uint32_t busSpeed);

} // namespace tools::load
