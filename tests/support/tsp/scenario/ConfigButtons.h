#pragma once

// A scenario's `config LINE button ID FUNCTION [TEXT]` lines: the line's configuration record
// ("DeviceConfiguration" under the line's key of the provider) as the configuration library builds
// it, the family's default record with those buttons changed (or added), written before the
// provider reads it at the line's open.

#include <cstdint>
#include <string>

#include "tests/support/tsp/scenario/Scenario.h"

namespace tests::support::scenario {

// Writes the record of every line the run's config lines name, under provider `providerId`'s key,
// with the record version of DSP kind `run.dsp`; false with the reason.
bool writeConfigButtons(const Run& run, uint32_t providerId, std::string& error);

} // namespace tests::support::scenario
