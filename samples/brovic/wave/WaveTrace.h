#pragma once

// The wave classes' diagnostics, which go to the debug-output channel.

#include <string>

#include "platform/wave/Wave.h"

namespace brovic {

// The text of a wave call's result.
const char* waveErrorText(platform::wave::MmResult result);

// Writes a diagnostic line.
void waveTrace(const std::string& text);
// Writes the text of a failed wave call's result.
void waveTraceError(platform::wave::MmResult result);

} // namespace brovic
