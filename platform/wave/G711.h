#pragma once

// G.711 companding of 16-bit linear samples (µ-law and A-law), as the voice channels carry them.

#include "platform/base/Export.h"

#include <cstdint>

namespace platform::wave::g711 {

QLPC_EXPORT int16_t muLawToLinear(uint8_t code);
QLPC_EXPORT uint8_t linearToMuLaw(int16_t sample);
QLPC_EXPORT int16_t aLawToLinear(uint8_t code);
QLPC_EXPORT uint8_t linearToALaw(int16_t sample);

} // namespace platform::wave::g711
