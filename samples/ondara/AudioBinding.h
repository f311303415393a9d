#pragma once

// The monitor's wave side bound to an AudioXfer and the wave devices.

#include "samples/ondara/AudioXfer.h"
#include "samples/ondara/Monitor.h"

namespace ondara {

// `transfer` must outlive the table.
AudioCalls audioCalls(AudioXfer& transfer);

} // namespace ondara
