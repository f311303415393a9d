#pragma once

// The verbs of the emulated sets and the PBX behind them (PhoneFrames.h), as the control server
// serves them against a machine: set inspection and the KWMR set side, faults in the board's
// answers, and the PBX's calls, carrier, message waiting, station programming and voice bus.

#include "sim/control/ControlServer.h"
#include "sim/control/Machine.h"

namespace sim::control {

void registerPhoneVerbs(ControlServer& server, Machine& machine);

} // namespace sim::control
