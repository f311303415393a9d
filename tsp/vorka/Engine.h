#pragma once

// What the engine's tests and fuzz targets reach beyond the public functions.

#include <cstddef>
#include <string>

#include "tsp/vorka/RuleFile.h"
#include "tsp/vorka/RuleTable.h"

namespace vorka::testing {

// Sets the diagnostic level and base name as a "diag" line would.
void setDiagnostics(Level level, std::string base);

// The (element, position) pairs the last parse on this thread tried, and the most it may try:
// the sum over the rules tried of elements x (display length + 1).
struct ParseSteps {
    size_t steps = 0;
    size_t bound = 0;
};
ParseSteps lastParseSteps();

} // namespace vorka::testing
