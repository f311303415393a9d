#pragma once

// Registering scqlpc with the voice software's bus start-up: its line in sctscfg and its copy in
// the voice software's program folder. Both files are replaced by a rename, so a crash or a full
// disk leaves either the old file or the new one, never a part of either.

#include <cstdint>
#include <string>

#include "platform/base/Result.h"

namespace tools::load {

struct SlotRegistrationPaths {
    std::string configFolder;  // CVCFGPATH
    std::string programFolder; // PXNSDKDIR
    std::string slotAssigner;  // the install root's copy of scqlpc
};

// The name scqlpc has in the program folder ("scqlpc.exe" is the program scqlpc here).
inline constexpr std::string_view kInstalledSlotAssigner = "scqlpc";

platform::base::Status registerSlotAssigner(const SlotRegistrationPaths& paths, uint32_t timeSlots, uint32_t busSpeed);

// Writes `contents` to a new file beside `path` and renames it over `path`.
platform::base::Status replaceFile(const std::string& path, std::string_view contents, unsigned mode);

} // namespace tools::load
