#pragma once

// Stall and delay through the process clock, so a test clock makes the driver's EEPROM and
// reset waits pass when the test advances it.

#include <cstdint>

#include "platform/base/Export.h"

namespace platform::kernel {

// Waits `ms` milliseconds at passive level.
QLPC_EXPORT void delayExecution(uint32_t ms);
// A short busy wait of `us` microseconds (rounded up to the clock's milliseconds on a clock that
// does not run in real time).
QLPC_EXPORT void stallExecution(uint32_t us);

} // namespace platform::kernel
