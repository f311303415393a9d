#pragma once

// The router's calls as the program makes them: the native API linked directly (ql_sys_reset,
// ql_init_chan, and the slot calls of a route), the voice functions from `VoiceCalls`, and the
// voice-bus route functions nr_korvath and nr_scunroute, whose failure texts are discarded.

#include <functional>
#include <string>

#include "samples/korvath/Router.h"
#include "samples/common/VoiceCalls.h"
#include "tsp/tsdi/route/Route.h"

namespace korvath {

using samples::VoiceCalls;
using samples::VoiceLibraries;

// The route functions' table over `voice` and the native API. `voice` must outlive it.
tsp::tsdi::route::RouteCalls routeCalls(const VoiceCalls& voice);

// The router's table; `message` shows a box. `voice` must outlive it.
RouterCalls routerCalls(const VoiceCalls& voice, std::function<void(const std::string&)> message);

} // namespace korvath
