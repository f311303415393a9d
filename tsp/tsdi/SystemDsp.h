#pragma once

// The DSP objects of the loaded library: kind 2 serves the signal-detection pipe of each channel;
// kind 1 has none yet (its requests fail as before).

#include <functional>

#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/Trace.h"

namespace tsp::tsdi {

// `trace` gives the module's trace (its line base names the pipes).
DspFactory systemDspFactory(std::function<Trace&()> trace);

} // namespace tsp::tsdi
