#pragma once

// Runs one scenario run against a rig: each step in order, each `expect` searching forward in
// its stream (TAPI, PBX, TSDI, traces) from its last match until it holds or its `within` passes.
// A failure names file:line, the run, the step and the last 20 entries of the stream it searched.

#include <string>

#include "tests/support/tsp/scenario/Rig.h"
#include "tests/support/tsp/scenario/Scenario.h"

namespace tests::support::scenario {

struct RunOutcome {
    enum class Kind { Passed, Failed, Skipped };
    Kind kind = Kind::Passed;
    std::string message; // the failure, or the skip's reason (with file:line)
};

// `folder` is the scenario file's folder (relative rule files are found there).
RunOutcome runScenario(const Run& run, Rig& rig, const std::string& folder);

// The text of a TAPI event as the runner's messages show it.
std::string describe(const TapiEvent& event);

} // namespace tests::support::scenario
