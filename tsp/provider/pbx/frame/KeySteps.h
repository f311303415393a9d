#pragma once

// Feature steps several PBX classes share, built on the frame's conventions (steps entered with
// SetStateTimeout, every pass ended by the class with EndFeaturePass).

#include <functional>
#include <string_view>

#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx {

// How PressKeyAndConnect presses and waits.
struct KeyConnectOptions {
    // The time-out of the wait for the steady lamp, in ms.
    DWORD lampMs = 4000;
    // Trace "Lamp steady on" when the lamp comes steady (the Mitel and Optiset classes do).
    bool traceSteady = false;
    // The press of the key; false when it was refused. None: the line's board press of the key.
    std::function<bool(LONG key)> press;
};

// One pass of "press the key, wait for its steady lamp, connect the call" for `request` (unhold,
// a class's return to a call), on the channel thread under the device mutex:
// - step 0: `key` pressed (no key, or the press refused: LINEERR_OPERATIONFAILED), then step 10
//   with the options' time-out;
// - step 10: once lamp 0 of `key` is steady, `call` is the selected call and CONNECTED (active)
//   and the request completes ("<class>::<worker> - Completed!"); until then nothing.
// A class runs its own first step before this where its machine differs (a soft key, a held
// consultation's return) and may enter step 10 itself. The caller ends the pass with
// EndFeaturePass, which fails a wait that ran out. Returns whether the request's step was one of
// the two.
bool PressKeyAndConnect(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* call, LONG key,
                        std::string_view worker, const KeyConnectOptions& options = {});

} // namespace tsp::provider::pbx
