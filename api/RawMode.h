#pragma once

// Raw mode: the calls that address the emulated set by the board's own button, lamp and soft-key
// numbers. The process unlocks them once with the installation's access code; they stay open
// until the process ends.
//
// The access code is a setting of the installation, the DWORD "RawAccessCode" of the
// configuration key in the protected values (platform::registry::Hive::Protected, set with
// `qlpcreg --protected`), which the TSP device interface reads from the same place; without it
// the shipped value holds. A value of another type, or protected values this process may not
// read, leave no code to check: raw mode stays shut (a malformed value is said in the product
// log, without the value). The code is never logged.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/qlpcapi.h"

namespace api {

class RawMode {
public:
    // The setting's name as the public header gives it.
    static constexpr std::string_view kAccessCodeValue = QL_RAW_ACCESS_CODE_VALUE;
    static constexpr uint32_t kShippedAccessCode = 4193520;

    static bool unlocked();
    // Shut again: only for the unit tests, which run the locked and unlocked paths in one process.
    static void relockForTests();
    // True, and raw mode open for the process, when `code` is the installation's access code.
    static bool tryUnlock(uint32_t code);

private:
    // None when the protected values cannot be read.
    static std::optional<uint32_t> accessCode();
};

} // namespace api
