#pragma once

// Moving a line's calls between keys, as sets do that park a held call on another key during a
// consultation (the ROLM and Optiset sets' Connect key): every call that is not idle moves, idle
// calls stay where they are. The caller holds the line's device mutex.

#include "tsp/provider/line/LineDevice.h"

namespace tsp::provider::pbx {

// The calls of key a and key b change places.
void SwapCalls(CLineDevice& line, int a, int b);
// Every call of the source key moves to the destination key.
void PutCallsOnButton(CLineDevice& line, int source, int destination);

} // namespace tsp::provider::pbx
