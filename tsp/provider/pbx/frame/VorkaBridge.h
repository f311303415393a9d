#pragma once

// How a PBX class hands display text to the display-rule engine (CPbxLineDevice::
// ParseDisplayByRules): what came of it, so the class can fall back to its own grammar.

#include <cstddef>

namespace tsp::provider::pbx {

enum class RuleParse {
    NotLoaded, // the engine holds no rules (its status is not 0)
    TooBig,    // the display has kMaxRuleDisplay characters or more; the call keeps its information
    NotParsed, // no rule fits; the call keeps its information
    Parsed,    // the fields were given to the call
};

// The engine takes displays of fewer characters than this.
constexpr size_t kMaxRuleDisplay = 200;

} // namespace tsp::provider::pbx
